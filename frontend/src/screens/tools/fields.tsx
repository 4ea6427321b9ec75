// The settings of each tool, in the order its form shows them.

import { Check, type Choice, ColorField, Field, NumberField, PathField, Select, Text } from './controls';
import { type ToolForm, type ToolId, type TriState, outputFolderTools, overwriteTools } from './form';

export interface FieldProps {
  tool: ToolId;
  form: ToolForm;
  set: (patch: Partial<ToolForm>) => void;
  pickFolder: (title: string) => Promise<string>;
  pickFile: (title: string) => Promise<string>;
}

const fonts = ['Calibri', 'Arial', 'Times New Roman', 'Segoe UI', 'Verdana', 'Consolas'];
const fontChoices: Choice[] = fonts.map((f) => [f, f]);
const watermarkFonts: Choice[] = fontChoices.slice(0, 5);
const alignChoices: Choice[] = [
  ['left', 'Left'],
  ['center', 'Center'],
  ['right', 'Right'],
];

const scopeTools: ToolId[] = ['rename', 'organize', 'encoding', 'list', 'dedupe', 'replace', 'excel', 'attrs', 'meta'];
const findTools: ToolId[] = ['rename', 'replace', 'excel'];

const specificSheets = 'name:Sheet1,Sheet2';

/** Every field of the tool except the file list, then the overwrite row. */
export function ToolFields(props: FieldProps) {
  const { tool, form: f, set } = props;
  const replaceLike = tool === 'replace' || tool === 'excel';
  return (
    <div class="tf-grid">
      {scopeTools.includes(tool) && (
        <Field caption="Scope">
          <Check label="Include subfolders" checked={f.recursive} onChange={(v) => set({ recursive: v })} />
        </Field>
      )}
      {findTools.includes(tool) && (
        <Field caption="Find">
          <Text value={f.find} onChange={(v) => set({ find: v })} label="Find" />
          <Check label="Treat as regular expression" checked={f.useRegex} onChange={(v) => set({ useRegex: v })} />
        </Field>
      )}
      {replaceLike && (
        <Field caption="Replace with">
          <Text value={f.replace} onChange={(v) => set({ replace: v })} label="Replace with" />
        </Field>
      )}
      {tool === 'rename' && <RenameFields {...props} />}
      {tool === 'organize' && <OrganizeFields {...props} />}
      {tool === 'split' && <SplitFields {...props} />}
      {tool === 'merge' && (
        <Field caption="Output file">
          <Text
            value={f.mergeOut}
            onChange={(v) => set({ mergeOut: v })}
            placeholder="merged.txt"
            label="Output file"
            mono
          />
        </Field>
      )}
      {tool === 'encoding' && (
        <Field caption="Target encoding">
          <Select
            label="Target encoding"
            value={f.encodingTo}
            onChange={(v) => set({ encodingTo: v })}
            choices={[
              ['utf8-sig', 'UTF-8 (with BOM)'],
              ['utf8', 'UTF-8'],
              ['utf16le', 'UTF-16 LE'],
              ['utf16be', 'UTF-16 BE'],
              ['gbk', 'GBK'],
              ['gb18030', 'GB18030'],
              ['latin-1', 'Latin-1'],
            ]}
          />
        </Field>
      )}
      {tool === 'compare' && <CompareFields {...props} />}
      {replaceLike && (
        <Field caption="Whole words only">
          <Check label="\b word boundary" checked={f.wholeWord} onChange={(v) => set({ wholeWord: v })} />
        </Field>
      )}
      {tool === 'excel' && <SheetFields {...props} />}
      {tool === 'header' && <HeaderFields {...props} />}
      {tool === 'watermark' && <WatermarkFields {...props} />}
      {tool === 'attrs' && <AttrFields {...props} />}
      {tool === 'crypto' && <CryptoFields {...props} />}
      {tool === 'meta' && <MetaFields {...props} />}
      {overwriteTools.includes(tool) && <OverwriteRow {...props} />}
      {outputFolderTools.includes(tool) && <OutputFolderRow {...props} />}
    </div>
  );
}

function RenameFields({ form: f, set }: FieldProps) {
  return (
    <>
      <Field caption="Replace with">
        <Text value={f.replace} onChange={(v) => set({ replace: v })} label="Replace with" />
      </Field>
      <Field caption="Prefix">
        <Text value={f.prefix} onChange={(v) => set({ prefix: v })} label="Prefix" />
      </Field>
      <Field caption="Suffix">
        <Text value={f.suffix} onChange={(v) => set({ suffix: v })} label="Suffix" />
      </Field>
      <Field caption="Numbering">
        <Check label="Number files" checked={f.numbering} onChange={(v) => set({ numbering: v })} />
        {f.numbering && (
          <div class="tf-row tf-row--captioned">
            <label class="tf-mini">
              <span class="tf-mini__caption">Start at</span>
              <NumberField value={f.startAt} onChange={(v) => set({ startAt: v })} placeholder="1" />
            </label>
            <label class="tf-mini">
              <span class="tf-mini__caption">Digits</span>
              <NumberField
                value={f.pad}
                onChange={(v) => set({ pad: v })}
                placeholder="2"
                title="Zero-pad width (2 → 01, 02…)"
              />
            </label>
            <label class="tf-mini">
              <span class="tf-mini__caption">Separator</span>
              <Text
                value={f.numSeparator}
                onChange={(v) => set({ numSeparator: v })}
                placeholder="none"
                title="Separator between name and number"
              />
            </label>
            <label class="tf-mini">
              <span class="tf-mini__caption">Position</span>
              <Select
                value={f.numPosition}
                onChange={(v) => set({ numPosition: v })}
                title="Where the number goes"
                choices={[
                  ['prefix', '01-name'],
                  ['suffix', 'name-01'],
                ]}
              />
            </label>
          </div>
        )}
      </Field>
      <Field caption="Case">
        <Select
          label="Case"
          value={f.caseMode}
          onChange={(v) => set({ caseMode: v })}
          choices={[
            ['', 'Keep'],
            ['lower', 'lowercase'],
            ['upper', 'UPPERCASE'],
            ['title', 'Title Case'],
          ]}
        />
      </Field>
      <Field caption="New extension">
        <Text
          value={f.newExtension}
          onChange={(v) => set({ newExtension: v })}
          placeholder="keep"
          label="New extension"
        />
      </Field>
      <Field caption="Matching">
        <Check label="Case sensitive" checked={f.caseSensitive} onChange={(v) => set({ caseSensitive: v })} />
      </Field>
    </>
  );
}

function OrganizeFields({ form: f, set, pickFolder }: FieldProps) {
  return (
    <>
      <Field caption="Group by">
        <Select
          label="Group by"
          value={f.groupBy}
          onChange={(v) => set({ groupBy: v })}
          choices={[
            ['type', 'File type'],
            ['date-year', 'Year modified'],
            ['date-month', 'Month modified'],
          ]}
        />
      </Field>
      <Field caption="Destination">
        <PathField
          value={f.target}
          onChange={(v) => set({ target: v })}
          onBrowse={() => pickFolder('Target folder')}
          placeholder="same folder"
          label="Destination"
        />
      </Field>
    </>
  );
}

function SplitFields({ form: f, set }: FieldProps) {
  const bySize = f.splitMode !== 'count';
  return (
    <>
      <Field caption="Mode">
        <Select
          label="Mode"
          value={f.splitMode}
          onChange={(v) => set({ splitMode: v })}
          choices={[
            ['size', 'By size (MB per part)'],
            ['count', 'By number of parts'],
          ]}
        />
      </Field>
      {bySize ? (
        <Field caption="Part size (MB)">
          <NumberField value={f.partSize} onChange={(v) => set({ partSize: v })} min={1} label="Part size (MB)" />
        </Field>
      ) : (
        <Field caption="Number of parts">
          <NumberField value={f.partCount} onChange={(v) => set({ partCount: v })} min={2} label="Number of parts" />
        </Field>
      )}
    </>
  );
}

function CompareFields({ form: f, set, pickFolder }: FieldProps) {
  return (
    <>
      <Field caption="Compare">
        <Select
          label="Compare"
          value={f.compareMode}
          onChange={(v) => set({ compareMode: v })}
          choices={[
            ['folders', 'Two folders (tree diff)'],
            ['files', 'Two files (MD5 / size)'],
          ]}
        />
      </Field>
      {f.compareMode !== 'files' && (
        <>
          <Field caption="Left folder">
            <PathField
              value={f.leftFolder}
              onChange={(v) => set({ leftFolder: v })}
              onBrowse={() => pickFolder('Left folder')}
              label="Left folder"
            />
          </Field>
          <Field caption="Right folder">
            <PathField
              value={f.rightFolder}
              onChange={(v) => set({ rightFolder: v })}
              onBrowse={() => pickFolder('Right folder')}
              label="Right folder"
            />
          </Field>
        </>
      )}
    </>
  );
}

function SheetFields({ form: f, set }: FieldProps) {
  const named = f.sheets.startsWith('name:');
  return (
    <Field caption="Sheets">
      <Select
        label="Sheets"
        value={named ? specificSheets : f.sheets}
        onChange={(v) => set({ sheets: v })}
        choices={[
          ['all', 'All sheets'],
          ['first', 'First sheet only'],
          [specificSheets, 'Specific sheets…'],
        ]}
      />
      {named && (
        <Text
          value={f.sheets.slice('name:'.length)}
          onChange={(v) => set({ sheets: `name:${v}` })}
          placeholder="Sheet1,Sheet2"
          label="Sheet names"
        />
      )}
    </Field>
  );
}

function Trio({ word, form: f, set }: { word: 'Header' | 'Footer' } & Pick<FieldProps, 'form' | 'set'>) {
  const font = word === 'Header' ? f.headerFont : f.footerFont;
  const size = word === 'Header' ? f.headerSize : f.footerSize;
  const color = word === 'Header' ? f.headerColor : f.footerColor;
  const key = word === 'Header' ? 'header' : 'footer';
  return (
    <div class="tf-subgrid tf-field--wide">
      <Field caption={`${word} font`}>
        <Select
          label={`${word} font`}
          value={font}
          onChange={(v) => set({ [`${key}Font`]: v })}
          choices={[['', 'Use document font'], ...fontChoices]}
        />
      </Field>
      <Field caption={`${word} size (pt)`}>
        <NumberField
          value={size}
          onChange={(v) => set({ [`${key}Size`]: v })}
          min={6}
          max={72}
          placeholder="Auto"
          label={`${word} size (pt)`}
          zeroEmpty
        />
      </Field>
      <Field caption={`${word} color`}>
        <ColorField value={color} onChange={(v) => set({ [`${key}Color`]: v })} label={`${word} color`} />
      </Field>
    </div>
  );
}

function HeaderFields({ form: f, set }: FieldProps) {
  return (
    <>
      <Field caption="Header text">
        <Text value={f.headerText} onChange={(v) => set({ headerText: v })} label="Header text" />
      </Field>
      <Field caption="Footer text">
        <Text value={f.footerText} onChange={(v) => set({ footerText: v })} label="Footer text" />
      </Field>
      <Field caption="Page numbers">
        <Check
          label="Add page numbers to the footer"
          checked={f.pageNumbers}
          onChange={(v) => set({ pageNumbers: v })}
        />
      </Field>
      <details class="tf-advanced tf-field--wide">
        <summary>Advanced options</summary>
        <div class="tf-subgrid">
          <Field caption="Header align">
            <Select
              label="Header align"
              value={f.headerAlign}
              onChange={(v) => set({ headerAlign: v })}
              choices={alignChoices}
            />
          </Field>
          <Field caption="Footer align">
            <Select
              label="Footer align"
              value={f.footerAlign}
              onChange={(v) => set({ footerAlign: v })}
              choices={alignChoices}
            />
          </Field>
          <span />
          <Trio word="Header" form={f} set={set} />
          <Trio word="Footer" form={f} set={set} />
          {f.pageNumbers && (
            <>
              <Field caption="Number format">
                <Select
                  label="Number format"
                  value={f.numberFormat}
                  onChange={(v) => set({ numberFormat: v })}
                  choices={[
                    ['page_x_of_y', 'Page X of Y'],
                    ['x_of_y', 'X / Y'],
                    ['x', 'X only'],
                    ['x_y', 'X, Y'],
                    ['custom', 'Custom…'],
                  ]}
                />
                {f.numberFormat === 'custom' && (
                  <Text
                    value={f.numberTemplate}
                    onChange={(v) => set({ numberTemplate: v })}
                    placeholder="Use {page} and {pages}, e.g. “{page} / {pages}”"
                    label="Number template"
                  />
                )}
              </Field>
              <Field caption="Font">
                <Select
                  label="Number font"
                  value={f.numberFont}
                  onChange={(v) => set({ numberFont: v })}
                  choices={fontChoices}
                />
              </Field>
              <Field caption="Font size (pt)">
                <NumberField
                  value={f.numberSize}
                  onChange={(v) => set({ numberSize: v })}
                  min={6}
                  max={72}
                  label="Number font size (pt)"
                />
              </Field>
              <Field caption="Position">
                <Select
                  label="Number position"
                  value={f.numberPosition}
                  onChange={(v) => set({ numberPosition: v })}
                  choices={alignChoices}
                />
              </Field>
              <Field caption="Start at">
                <NumberField
                  value={f.numberStart}
                  onChange={(v) => set({ numberStart: v })}
                  min={0}
                  title="First displayed page number (0 = don’t add a start override)"
                  label="Start at"
                />
              </Field>
              <Field caption="Style">
                <Check label="Bold" checked={f.numberBold} onChange={(v) => set({ numberBold: v })} />
              </Field>
              <Field caption="Color">
                <ColorField value={f.numberColor} onChange={(v) => set({ numberColor: v })} label="Number color" />
              </Field>
            </>
          )}
        </div>
      </details>
    </>
  );
}

function WatermarkFields({ form: f, set, pickFile }: FieldProps) {
  return (
    <>
      <Field caption="Type">
        <Select
          label="Type"
          value={f.wmType}
          onChange={(v) => set({ wmType: v })}
          choices={[
            ['text', 'Text watermark'],
            ['image', 'Image watermark'],
          ]}
        />
      </Field>
      {f.wmType === 'image' ? (
        <>
          <Field caption="Image">
            <PathField
              value={f.wmImage}
              onChange={(v) => set({ wmImage: v })}
              onBrowse={() => pickFile('Watermark image')}
              placeholder="Pick a PNG / JPG…"
              label="Image"
            />
          </Field>
          <Field caption="Scale (% of page width)">
            <NumberField value={f.wmScale} onChange={(v) => set({ wmScale: v })} min={5} max={100} label="Scale" />
          </Field>
        </>
      ) : (
        <>
          <Field caption="Watermark text">
            <Text value={f.wmText} onChange={(v) => set({ wmText: v })} label="Watermark text" />
          </Field>
          <Field caption="Color">
            <ColorField value={f.wmColor} onChange={(v) => set({ wmColor: v })} label="Watermark color" />
          </Field>
          <Field caption="Font">
            <Select
              label="Watermark font"
              value={f.wmFont}
              onChange={(v) => set({ wmFont: v })}
              choices={watermarkFonts}
            />
          </Field>
          <Field caption="Font size (pt, 0 = auto)">
            <NumberField
              value={f.wmFontSize}
              onChange={(v) => set({ wmFontSize: v })}
              min={0}
              label="Watermark font size"
            />
          </Field>
          <Field caption="Style">
            <Check label="Bold" checked={f.wmBold} onChange={(v) => set({ wmBold: v })} />
          </Field>
        </>
      )}
      <Field caption="Layout">
        <Select
          label="Layout"
          value={f.wmLayout}
          onChange={(v) => set({ wmLayout: v })}
          choices={[
            ['diagonal', 'Diagonal (one large, tiled look)'],
            ['horizontal', 'Horizontal'],
          ]}
        />
      </Field>
      <Field caption="Position">
        <Select
          label="Watermark position"
          value={f.wmPosition}
          onChange={(v) => set({ wmPosition: v })}
          choices={[
            ['top-left', 'Top left'],
            ['top-center', 'Top center'],
            ['top-right', 'Top right'],
            ['middle-left', 'Middle left'],
            ['center', 'Center'],
            ['middle-right', 'Middle right'],
            ['bottom-left', 'Bottom left'],
            ['bottom-center', 'Bottom center'],
            ['bottom-right', 'Bottom right'],
          ]}
        />
      </Field>
      <Field caption={`Opacity (${f.wmOpacity}%)`}>
        <input
          class="tf-range"
          type="range"
          min={5}
          max={100}
          value={f.wmOpacity}
          aria-label="Opacity"
          onInput={(e) => set({ wmOpacity: Number(e.currentTarget.value) })}
        />
      </Field>
      <Field caption="Rotation (°, -999 = auto)">
        <NumberField
          value={f.wmRotation}
          onChange={(v) => set({ wmRotation: v })}
          min={-360}
          max={360}
          label="Rotation"
        />
      </Field>
    </>
  );
}

function AttrFields({ form: f, set }: FieldProps) {
  return (
    <>
      <Field caption="Read-only">
        <Select
          label="Read-only"
          value={f.readOnly}
          onChange={(v) => set({ readOnly: v as TriState })}
          choices={[
            ['keep', 'Keep'],
            ['on', 'Read-only'],
            ['off', 'Writable'],
          ]}
        />
      </Field>
      <Field caption="Hidden">
        <Select
          label="Hidden"
          value={f.hidden}
          onChange={(v) => set({ hidden: v as TriState })}
          choices={[
            ['keep', 'Keep'],
            ['on', 'Hidden'],
            ['off', 'Visible'],
          ]}
        />
      </Field>
      <Field caption="Set modified date">
        <Text
          type="datetime-local"
          value={f.modified}
          onChange={(v) => set({ modified: v })}
          label="Set modified date"
        />
      </Field>
      <Field caption="Shift modified (days)">
        <NumberField value={f.shiftDays} onChange={(v) => set({ shiftDays: v })} label="Shift modified (days)" />
      </Field>
    </>
  );
}

function CryptoFields({ form: f, set }: FieldProps) {
  return (
    <>
      <Field caption="Direction">
        <Select
          label="Direction"
          value={f.direction}
          onChange={(v) => set({ direction: v })}
          choices={[
            ['encrypt', 'Encrypt'],
            ['decrypt', 'Decrypt'],
          ]}
        />
      </Field>
      <Field caption="Passphrase">
        <Text type="password" value={f.passphrase} onChange={(v) => set({ passphrase: v })} label="Passphrase" />
      </Field>
      {f.direction === 'encrypt' && (
        <Field caption="Repeat passphrase">
          <Text
            type="password"
            value={f.passphrase2}
            onChange={(v) => set({ passphrase2: v })}
            label="Repeat passphrase"
          />
        </Field>
      )}
      <Field caption="Afterwards">
        <Check
          label="Move originals to Recycle Bin"
          checked={f.deleteOriginal}
          onChange={(v) => set({ deleteOriginal: v })}
        />
      </Field>
    </>
  );
}

function MetaFields({ form: f, set }: FieldProps) {
  return (
    <>
      <Field caption="Set author">
        <Text
          value={f.author}
          onChange={(v) => set({ author: v })}
          placeholder="leave empty to clear / skip"
          label="Set author"
        />
      </Field>
      <Field caption="Set title">
        <Text value={f.title} onChange={(v) => set({ title: v })} label="Set title" />
      </Field>
      <Field caption="Set subject">
        <Text value={f.subject} onChange={(v) => set({ subject: v })} label="Set subject" />
      </Field>
      <Field caption="Set keywords">
        <Text
          value={f.keywords}
          onChange={(v) => set({ keywords: v })}
          placeholder="comma separated"
          label="Set keywords"
        />
      </Field>
      <Field caption="Set comments">
        <Text value={f.comments} onChange={(v) => set({ comments: v })} label="Set comments" />
      </Field>
      <p class="tf-note tf-field--wide">
        Any field left empty is removed from the files’ properties. Fill in only what you want to write; everything else
        is scrubbed.
      </p>
    </>
  );
}

// Encoding conversion writes beside its sources, so its row has no output folder.
function OverwriteRow({ tool, form: f, set, pickFolder }: FieldProps) {
  return (
    <div class="tf-overwrite tf-field--wide">
      <Check label="Overwrite originals (undoable)" checked={f.inPlace} onChange={(v) => set({ inPlace: v })} />
      {!f.inPlace && tool !== 'encoding' && (
        <PathField
          value={f.outDir}
          onChange={(v) => set({ outDir: v })}
          onBrowse={() => pickFolder('Output folder')}
          placeholder="output folder"
          label="Output folder"
          wide
        />
      )}
    </div>
  );
}

// Split parts and containers are new files: they go beside the input unless a folder is given.
function OutputFolderRow({ form: f, set, pickFolder }: FieldProps) {
  return (
    <Field caption="Output folder" wide>
      <PathField
        value={f.outDir}
        onChange={(v) => set({ outDir: v })}
        onBrowse={() => pickFolder('Output folder')}
        placeholder="same folder as the file"
        label="Output folder"
        wide
      />
    </Field>
  );
}
