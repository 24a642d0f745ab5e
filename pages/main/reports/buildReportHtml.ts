import { clockText } from '../../shared/localDate';
import { WEEKDAY_NAMES, parseDayText, weekdayOf } from './calendarDays';
import { inlineSpans } from './inlineMarkup';
import type { ReportSection } from './parseReportSections';
import type { ReportStats } from './reportStats';
import { REPORT_DOCUMENT_STYLE } from './reportDocumentStyle';

// The serif face comes from a public web-font service when the network allows; the link sits
// at the end of the body, where a slow or unreachable service cannot hold up the first paint.
export const REPORT_FONT_STYLESHEET =
  'https://fonts.googleapis.com/css2?family=Noto+Serif+SC:wght@400;500;600&display=swap';
const FONT_STYLE_ORIGIN = 'https://fonts.googleapis.com';
const FONT_FILE_ORIGIN = 'https://fonts.gstatic.com';

// The document runs no script and reaches nothing but the web font.
export const REPORT_DOCUMENT_POLICY = [
  "default-src 'none'",
  "script-src 'none'",
  `style-src 'unsafe-inline' ${FONT_STYLE_ORIGIN}`,
  `font-src ${FONT_FILE_ORIGIN}`,
  "img-src 'none'",
  "object-src 'none'",
  "base-uri 'none'",
  "form-action 'none'",
].join('; ');

const LEAD_ITEM_LIMIT = 40;
const PROJECT_ROWS = 6;

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (char) => ESCAPES[char] ?? char);
}

// At most `limit` UTF-16 units, never ending on the first half of a surrogate pair.
export function cutText(text: string, limit: number): string {
  if (text.length <= limit) return text;
  const last = text.charCodeAt(limit - 1);
  const end = last >= 0xd800 && last <= 0xdbff ? limit - 1 : limit;
  return text.slice(0, end);
}

function inlineHtml(text: string): string {
  return inlineSpans(text)
    .map((span) => {
      const escaped = escapeHtml(span.text);
      if (span.kind === 'strong') return `<strong>${escaped}</strong>`;
      if (span.kind === 'code') return `<code>${escaped}</code>`;
      return escaped;
    })
    .join('');
}

function dateLabels(day: string): { dateText: string; weekday: string } {
  const parsed = parseDayText(day);
  if (!parsed) return { dateText: escapeHtml(day), weekday: '' };
  const pad = (value: number) => String(value).padStart(2, '0');
  return {
    dateText: `${String(parsed.year).padStart(4, '0')}.${pad(parsed.month)}.${pad(parsed.day)}`,
    weekday: WEEKDAY_NAMES[weekdayOf(parsed)] ?? '',
  };
}

function lead(sections: readonly ReportSection[]): string {
  const first = sections[0];
  if (!first) return '<span class="hl">暂无日报内容</span>，点击「写日报」开始记录今天的工作。';
  const firstItem = first.items[0];
  const core =
    firstItem === undefined ? '见详情' : escapeHtml(cutText(firstItem.replaceAll('**', ''), LEAD_ITEM_LIMIT));
  const more = first.items.length > 1 ? '等' : '';
  const itemCount = sections.reduce((sum, section) => sum + section.items.length, 0);
  return (
    `今日核心产出：<span class="hl">${core}</span>${more}。` +
    `共 <span class="hl">${itemCount}</span> 条记录，覆盖 <span class="hl">${sections.length}</span> 个维度。`
  );
}

function sectionBlocks(sections: readonly ReportSection[]): string {
  if (sections.length === 0) return '<p class="empty-day">这天还没有日报记录</p>';
  return sections
    .map((section) => {
      const body =
        section.items.length === 0
          ? '<p class="no-items">暂无记录</p>'
          : `<ul>${section.items.map((item) => `<li>${inlineHtml(item)}</li>`).join('')}</ul>`;
      return `<section class="block"><h2>${escapeHtml(section.title)}</h2>${body}</section>`;
    })
    .join('');
}

function projectRows(stats: ReportStats): string {
  // Array.prototype.sort is stable: ties keep the order of first occurrence.
  const rows = [...stats.byProject.entries()].sort((a, b) => b[1].done - a[1].done).slice(0, PROJECT_ROWS);
  return rows
    .map(([name, { done, total }]) => {
      const percent = total === 0 ? 0 : Math.round((done / total) * 100);
      return (
        `<tr><td>${escapeHtml(name)}</td><td class="centre">${done}/${total}</td>` +
        `<td><div class="bar"><div class="fill" style="width:${percent}%"></div></div></td></tr>`
      );
    })
    .join('');
}

// The printable report page as one self-contained document. Every text from the report, the
// tasks or the projects is escaped; the only elements are the ones written here.
export function buildReportHtml(
  day: string,
  _text: string, // the sections carry everything shown
  stats: ReportStats,
  sections: readonly ReportSection[],
  builtAt: Date = new Date(),
): string {
  const { dateText, weekday } = dateLabels(day);
  const heading = `${dateText} ${weekday}`;
  const metric = (value: number, label: string) =>
    `<div class="metric"><span class="metric-value">${value}</span><span class="metric-label">${label}</span></div>`;
  const callout =
    stats.high > 0
      ? `<div class="callout">⚠ <span class="hl">${stats.high} 个高优先级任务待处理</span>，建议优先安排。</div>`
      : '';
  return `<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="UTF-8">
<meta http-equiv="Content-Security-Policy" content="${REPORT_DOCUMENT_POLICY}">
<meta name="generator" content="Pallix × Tovelin">
<title>日报 · ${heading}</title>
<style>${REPORT_DOCUMENT_STYLE}</style>
</head>
<body>
<header class="header"><div class="title-block"><div class="eyebrow">每日活动摘要 · Tovelin</div><h1>${heading}</h1><div class="subtitle">飞书 + Notion + Brevoran 自动汇总</div></div><div class="meta">Dassilo<br>${dateText}<br>Pallix × Tovelin</div></header>
<div class="metrics">${metric(stats.todayDone, '今日完成')}${metric(stats.pending, '待办任务')}${metric(stats.high, '高优先级')}${metric(stats.streak, '连续日报')}</div>
<p class="lead">${lead(sections)}</p>
<div class="columns">
<div class="column">${sectionBlocks(sections)}</div>
<div class="column">
<section class="block"><h2>项目进度</h2><table><thead><tr><th>项目</th><th class="centre">进度</th><th>完成率</th></tr></thead><tbody>${projectRows(stats)}</tbody></table></section>
<section class="block"><h2>任务概览</h2><table class="overview"><tbody>
<tr><td>已完成总计</td><td class="brand">${stats.allDone}</td></tr>
<tr><td>待办总计</td><td class="strong">${stats.pending}</td></tr>
<tr><td>日报总条数</td><td>${stats.totalReports}</td></tr>
<tr><td>连续天数</td><td class="brand">${stats.streak} 天</td></tr>
</tbody></table></section>
</div>
</div>
${callout}
<footer><span>内部 · Dassilo Daily</span><span>Generated by Pallix × Tovelin · ${clockText(builtAt)}</span></footer>
<link rel="stylesheet" href="${escapeHtml(REPORT_FONT_STYLESHEET)}">
</body>
</html>
`;
}
