// Small controls of the tool forms: captioned fields, selectors, number and colour fields.

import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';

export function Field({ caption, wide, children }: { caption: string; wide?: boolean; children: ComponentChildren }) {
  return (
    <div class={wide ? 'tf-field tf-field--wide' : 'tf-field'}>
      <span class="tf-caption">{caption}</span>
      {children}
    </div>
  );
}

export function Check({
  label,
  checked,
  onChange,
}: {
  label: string;
  checked: boolean;
  onChange: (value: boolean) => void;
}) {
  return (
    <label class="check tf-check">
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.currentTarget.checked)} />
      <span>{label}</span>
    </label>
  );
}

export type Choice = readonly [value: string, label: string];

export function Select({
  value,
  choices,
  onChange,
  title,
  label,
}: {
  value: string;
  choices: readonly Choice[];
  onChange: (value: string) => void;
  title?: string;
  label?: string;
}) {
  return (
    <select
      class="select tf-input"
      value={value}
      title={title}
      aria-label={label}
      onChange={(e) => onChange(e.currentTarget.value)}
    >
      {choices.map(([v, text]) => (
        <option value={v} key={v}>
          {text}
        </option>
      ))}
    </select>
  );
}

export function Text({
  value,
  onChange,
  placeholder,
  title,
  label,
  type = 'text',
  mono,
}: {
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  title?: string;
  label?: string;
  type?: string;
  mono?: boolean;
}) {
  return (
    <input
      class={mono ? 'input tf-input tf-mono' : 'input tf-input'}
      type={type}
      value={value}
      placeholder={placeholder}
      title={title}
      aria-label={label}
      onInput={(e) => onChange(e.currentTarget.value)}
    />
  );
}

const numberText = (value: number, zeroEmpty?: boolean) => (zeroEmpty && value === 0 ? '' : String(value));

/**
 * A number field that passes the typed value as a number (empty counts as 0). It keeps its
 * own text while typing, so a lone "-" on the way to "-90" is not turned into 0 under the
 * user's fingers. With `zeroEmpty` a 0 shows as an empty field (its placeholder says what 0 means).
 */
export function NumberField({
  value,
  onChange,
  min,
  max,
  placeholder,
  title,
  label,
  zeroEmpty,
}: {
  value: number;
  onChange: (value: number) => void;
  min?: number;
  max?: number;
  placeholder?: string;
  title?: string;
  label?: string;
  zeroEmpty?: boolean;
}) {
  const [text, setText] = useState(numberText(value, zeroEmpty));
  // The text as typed so far, read when a new value comes from outside: a value that only
  // echoes what is being typed must not rewrite it.
  const typing = useRef(text);
  typing.current = text;
  useEffect(() => {
    const typed = typing.current.trim() === '' ? 0 : Number(typing.current);
    if (typed !== value) setText(numberText(value, zeroEmpty));
  }, [value, zeroEmpty]);
  return (
    <input
      class="input tf-input tf-number"
      type="number"
      value={text}
      min={min}
      max={max}
      placeholder={placeholder}
      title={title}
      aria-label={label}
      onInput={(e) => {
        const raw = e.currentTarget.value;
        setText(raw);
        const parsed = raw.trim() === '' ? 0 : Number(raw);
        onChange(Number.isFinite(parsed) ? parsed : 0);
      }}
    />
  );
}

const hex6 = /^[0-9a-fA-F]{6}$/;

/** Six hex digits without "#", with a colour picker beside; empty means automatic. */
export function ColorField({
  value,
  onChange,
  label,
}: {
  value: string;
  onChange: (value: string) => void;
  label?: string;
}) {
  return (
    <div class="tf-color">
      <input
        class="input tf-input tf-mono"
        type="text"
        value={value}
        placeholder="auto"
        title="Hex color (e.g. 1F4E79); empty = inherit the document’s style"
        aria-label={label}
        onInput={(e) => onChange(e.currentTarget.value.replace('#', ''))}
      />
      <span class="tf-swatch">
        <input
          type="color"
          title="Pick a color…"
          aria-label={label ? `${label} picker` : undefined}
          value={hex6.test(value) ? `#${value.toUpperCase()}` : '#000000'}
          onInput={(e) => onChange(e.currentTarget.value.replace('#', '').toUpperCase())}
        />
        {value === '' && (
          <span class="tf-swatch__auto" aria-hidden="true">
            auto
          </span>
        )}
      </span>
    </div>
  );
}

/** A text field with a "…" button that fills it from a dialog; a cancelled dialog changes nothing. */
export function PathField({
  value,
  onChange,
  onBrowse,
  placeholder,
  label,
  wide,
}: {
  value: string;
  onChange: (value: string) => void;
  onBrowse: () => Promise<string>;
  placeholder?: string;
  label?: string;
  wide?: boolean;
}) {
  return (
    <div class={wide ? 'tf-path tf-path--wide' : 'tf-path'} title={value || undefined}>
      <Text value={value} onChange={onChange} placeholder={placeholder} label={label} mono />
      <button
        type="button"
        class="btn btn--ghost btn--sm"
        title={label}
        aria-label={label ? `${label} …` : undefined}
        onClick={async () => {
          const picked = await onBrowse();
          if (picked) onChange(picked);
        }}
      >
        …
      </button>
    </div>
  );
}
