// Hands the selected hits to one of the batch tools.
import { toolGroups, type Tool } from '../../lib/tool_groups';

interface BatchBarProps {
  tools: Tool[];
  selectedCount: number;
  tool: string;
  onTool(tool: string): void;
  onHandOff(tool: string): void;
}

export function BatchBar({ tools, selectedCount, tool, onTool, onHandOff }: BatchBarProps) {
  return (
    <div class="batch-bar">
      <label class="batch-bar__caption" for="batch-tool">
        Batch action
      </label>
      <select
        id="batch-tool"
        class="select batch-bar__select"
        value={tool}
        onChange={(event) => onTool(event.currentTarget.value)}
      >
        <option value="">Choose a tool…</option>
        {toolGroups.map((group) => {
          const members = tools.filter((entry) => entry.group === group.id);
          return (
            members.length > 0 && (
              <optgroup key={group.id} label={group.label}>
                {members.map((entry) => (
                  <option key={entry.id} value={entry.id}>
                    {entry.name}
                  </option>
                ))}
              </optgroup>
            )
          );
        })}
      </select>
      <button type="button" class="btn btn--primary" disabled={!tool} onClick={() => onHandOff(tool)}>
        Open in Batch Tools →
      </button>
      <span class="batch-bar__note">
        {selectedCount} file(s) selected — every tool's full options (regex, fonts, sheet scope, undo …) live in the
        Batch tab.
      </span>
    </div>
  );
}
