// The groups of the tool catalogue, in the order the batch bar and the tool tabs show them.

export type ToolGroupId = 'organize' | 'content' | 'security';

export interface ToolGroup {
  id: ToolGroupId;
  label: string;
}

export const toolGroups: readonly ToolGroup[] = [
  { id: 'organize', label: 'Organize' },
  { id: 'content', label: 'Content' },
  { id: 'security', label: 'Security & Properties' },
];

/** A row of Batch.Tools. */
export interface Tool {
  id: string;
  name: string;
  group: string;
  danger: boolean;
  help: string;
}
