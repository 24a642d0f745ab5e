import { describe, expect, it } from 'vitest';
import { parseReportSections } from './parseReportSections';

describe('parseReportSections', () => {
  it.each([
    ['sections with items', '## 今日完成\n- 写代码\n  - 评审  \n## 进行中\n## 明日计划\n- 发布', [
      { title: '今日完成', items: ['写代码', '评审'] },
      { title: '进行中', items: [] },
      { title: '明日计划', items: ['发布'] },
    ]],
    ['items before any heading go to 其他', '- 一\n- 二', [{ title: '其他', items: ['一', '二'] }]],
    ['a level-3 heading is a bold item', '### 重点\n## A\n### 子项', [
      { title: '其他', items: ['**重点**'] },
      { title: 'A', items: ['**子项**'] },
    ]],
    ['paragraphs, # headings, numbered and to-do lines are ignored',
      '# 标题\n段落\n1. 编号\n[x] 完成\n[ ] 未完成\n\n-不是条目', []],
  ])('%s', (_name, text, expected) => {
    expect(parseReportSections(text)).toEqual(expected);
  });
});
