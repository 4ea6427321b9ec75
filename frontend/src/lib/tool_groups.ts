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

/** A row of Batch.Tools, as the back-end describes it. */
export type { Tool } from '../api';
