import { useEffect, useState } from 'preact/hooks';
import { call } from '../../bridge';
import type { Handoff } from '../../shell/contract';
import './tools.css';

export interface Tool {
  id: string;
  name: string;
  group: string;
  danger: boolean;
  help: string;
}

const groups: { id: string; label: string }[] = [
  { id: 'organize', label: 'Organize' },
  { id: 'content', label: 'Content' },
  { id: 'security', label: 'Security & Properties' },
];

export function ToolsScreen({ handoff }: { handoff: Handoff | null }) {
  const [tools, setTools] = useState<Tool[]>([]);
  const [group, setGroup] = useState('organize');
  const [current, setCurrent] = useState('rename');

  useEffect(() => {
    call<Tool[]>('Batch', 'Tools')
      .then((list) => setTools(Array.isArray(list) ? list : []))
      .catch(() => setTools([]));
  }, []);

  useEffect(() => {
    if (!handoff || tools.length === 0) return;
    const tool = tools.find((t) => t.id === handoff.tool);
    if (!tool) return;
    setCurrent(tool.id);
    setGroup(tool.group || 'organize');
  }, [handoff?.seq, tools]);

  const pick = (id: string) => {
    setGroup(id);
    const first = tools.find((t) => t.group === id);
    if (first) setCurrent(first.id);
  };

  return (
    <section class="tools">
      <header class="page-head">
        <h1>Batch Tools</h1>
        <p>Process dozens of files in one run — with previews, undo, and Recycle-Bin safety.</p>
      </header>
      <div class="tools-tabs" role="tablist">
        {groups.map((g) => (
          <button
            type="button"
            role="tab"
            aria-selected={g.id === group}
            class={g.id === group ? 'tools-tab active' : 'tools-tab'}
            onClick={() => pick(g.id)}
          >
            {g.label}
          </button>
        ))}
      </div>
      <div class="tool-grid">
        {tools
          .filter((t) => t.group === group)
          .map((t) => (
            <button
              type="button"
              class={`tool-card${t.danger ? ' danger' : ''}${t.id === current ? ' active' : ''}`}
              onClick={() => setCurrent(t.id)}
            >
              <h3>
                <span>{t.name}</span>
                {t.danger && <span class="tool-shield">🛡️</span>}
              </h3>
              <p>{t.help}</p>
            </button>
          ))}
      </div>
    </section>
  );
}
