import type { ReactNode } from 'react';
import { inlineSpans } from './inlineMarkup';

export type ReportBlock =
  | { kind: 'rule' }
  | { kind: 'h2' | 'h3' | 'paragraph'; text: string }
  | { kind: 'list'; items: string[] };

const RULE = /^-{3,}$/;

// The report's lines as blocks. Only "## ", "### ", "- " and rules are markup; every other
// line ("# ", "1. ", "[x]") is a paragraph that keeps its marker.
export function reportBlocks(text: string): ReportBlock[] {
  const blocks: ReportBlock[] = [];
  const lines = text.split('\n');
  for (let index = 0; index < lines.length; index += 1) {
    const line = lines[index] ?? '';
    const trimmed = line.trim();
    if (RULE.test(trimmed)) {
      blocks.push({ kind: 'rule' });
    } else if (trimmed.startsWith('## ')) {
      blocks.push({ kind: 'h2', text: trimmed.slice(3).trim() });
    } else if (trimmed.startsWith('### ')) {
      blocks.push({ kind: 'h3', text: trimmed.slice(4).trim() });
    } else if (trimmed.startsWith('- ')) {
      const items = [trimmed.slice(2)];
      while ((lines[index + 1] ?? '').trim().startsWith('- ')) {
        index += 1;
        items.push((lines[index] ?? '').trim().slice(2));
      }
      blocks.push({ kind: 'list', items });
    } else if (trimmed !== '') {
      blocks.push({ kind: 'paragraph', text: line });
    }
  }
  return blocks;
}

export function InlineText({ text }: { text: string }): ReactNode {
  return inlineSpans(text).map((span, index) => {
    if (span.kind === 'strong') return <strong key={index}>{span.text}</strong>;
    if (span.kind === 'code') return <code key={index}>{span.text}</code>;
    return span.text;
  });
}

function Block({ block }: { block: ReportBlock }) {
  switch (block.kind) {
    case 'rule':
      return <hr />;
    case 'h2':
      return <h2>{block.text}</h2>;
    case 'h3':
      return <h3>{block.text}</h3>;
    case 'list':
      return (
        <ul>
          {block.items.map((item, index) => (
            <li key={index}>
              <InlineText text={item} />
            </li>
          ))}
        </ul>
      );
    case 'paragraph':
      return (
        <p>
          <InlineText text={block.text} />
        </p>
      );
  }
}

export function ReportTextView({ text }: { text: string }) {
  return (
    <div className="report-text">
      {reportBlocks(text).map((block, index) => (
        <Block key={index} block={block} />
      ))}
    </div>
  );
}
