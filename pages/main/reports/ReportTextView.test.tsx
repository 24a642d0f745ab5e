import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { ReportTextView } from './ReportTextView';

// The rendered blocks in a compact form: tag(children) with text nodes quoted.
function shape(node: Node): string {
  if (node.nodeType === Node.TEXT_NODE) return JSON.stringify(node.textContent);
  const element = node as Element;
  const children = [...element.childNodes].map(shape).join(' ');
  return `${element.tagName.toLowerCase()}(${children})`;
}

function rendered(text: string): string[] {
  const { container } = render(<ReportTextView text={text} />);
  return [...container.firstElementChild!.childNodes].map(shape);
}

describe('ReportTextView', () => {
  it.each([
    ['strong, plain and code', '**a** and `b`', ['p(strong("a") " and " code("b"))']],
    ['no nesting inside strong', '**x `y`**', ['p(strong("x `y`"))']],
    ['headings', '## 今日完成 \n  ### 细节', ['h2("今日完成")', 'h3("细节")']],
    ['a rule of three or more hyphens', '---\n  -----  ', ['hr()', 'hr()']],
    ['spaced hyphens are an item', '- - -', ['ul(li("- -"))']],
    ['consecutive items form one list', '- 一\n  - **二**\n段落\n- 三', [
      'ul(li("一") li(strong("二")))', 'p("段落")', 'ul(li("三"))',
    ]],
    ['blank lines are skipped, paragraphs keep their spaces', '\n  缩进 **段**\n\n', ['p("  缩进 " strong("段"))']],
    ['other markers stay as paragraphs', '# 大标题\n1. 第一\n[x] 完成\n[ ] 待办', [
      'p("# 大标题")', 'p("1. 第一")', 'p("[x] 完成")', 'p("[ ] 待办")',
    ]],
    ['markup characters are text', '<b>&amp;</b>', ['p("<b>&amp;</b>")']],
  ])('%s', (_name, text, expected) => {
    expect(rendered(text)).toEqual(expected);
  });
});
