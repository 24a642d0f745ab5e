// The report document's own dark palette and print layout (A4 or Letter), whatever the
// window's theme. On paper it goes on white: a page background stops where the document
// ends, and engines print it only when told to.
export const REPORT_DOCUMENT_STYLE = `
:root {
  --bg: rgba(10, 10, 15, 0.85);
  --bg-card: rgba(255, 255, 255, 0.06);
  --bg-card-hover: rgba(255, 255, 255, 0.09);
  --near-black: rgba(255, 255, 255, 0.92);
  --dark-warm: rgba(255, 255, 255, 0.72);
  --olive: rgba(255, 255, 255, 0.50);
  --stone: rgba(255, 255, 255, 0.35);
  --brand: #0a84ff;
  --brand-dim: rgba(10, 132, 255, 0.18);
  --border: rgba(255, 255, 255, 0.08);
  --border-soft: rgba(255, 255, 255, 0.05);
  --tag-bg: rgba(10, 132, 255, 0.12);
  --accent-warm: #ff9f0a;
  --serif: "Noto Serif SC", "Source Han Serif SC", "Songti SC", Georgia, serif;
}
@page { size: A4; margin: 12mm 16mm; background: rgba(10, 10, 15, 0.92); }
* { box-sizing: border-box; margin: 0; padding: 0; }
html, body { background: var(--bg); }
body {
  color: var(--near-black); font-family: var(--serif); font-size: 10pt; line-height: 1.45;
  letter-spacing: 0.3pt; padding: 12mm 16mm;
}
@media print {
  :root {
    --bg: #fff;
    --bg-card: rgba(0, 0, 0, 0.04);
    --bg-card-hover: rgba(0, 0, 0, 0.06);
    --near-black: rgba(0, 0, 0, 0.88);
    --dark-warm: rgba(0, 0, 0, 0.72);
    --olive: rgba(0, 0, 0, 0.58);
    --stone: rgba(0, 0, 0, 0.46);
    --border: rgba(0, 0, 0, 0.14);
    --border-soft: rgba(0, 0, 0, 0.08);
    --accent-warm: #b35c00;
  }
  @page { background: #fff; }
  body { padding: 0; }
  h2 { break-after: avoid; page-break-after: avoid; }
  li, tr { break-inside: avoid; page-break-inside: avoid; }
}
.header {
  border-left: 2.5pt solid var(--brand); border-radius: 1.5pt; padding-left: 8pt; margin-bottom: 12pt;
  display: flex; align-items: flex-end; justify-content: space-between; gap: 16pt;
}
.title-block { flex: 1; min-width: 0; }
.eyebrow { font-size: 8pt; color: var(--brand); letter-spacing: 1pt; text-transform: uppercase; margin-bottom: 3pt; }
h1 {
  font-family: var(--serif); font-size: 20pt; font-weight: 500; color: var(--near-black); line-height: 1.15; margin-bottom: 4pt;
  /* a narrow frame breaks the heading at its blank, never inside the weekday */
  word-break: keep-all;
}
.subtitle { font-size: 10pt; color: var(--olive); line-height: 1.4; }
.meta { font-size: 8pt; color: var(--stone); text-align: right; line-height: 1.45; white-space: nowrap; }
.metrics {
  display: flex; gap: 12pt; margin-bottom: 14pt; padding: 3pt 0 5pt;
  border-bottom: 0.3pt dotted var(--border);
}
.metric { flex: 1; display: flex; align-items: baseline; gap: 3pt; }
.metric-value {
  font-family: var(--serif); font-size: 18pt; font-weight: 500; color: var(--brand); line-height: 1;
  font-variant-numeric: tabular-nums;
}
.metric-label { font-size: 8pt; color: var(--olive); line-height: 1.3; }
.lead { font-size: 10pt; line-height: 1.5; color: var(--dark-warm); margin-bottom: 12pt; }
.hl { color: var(--brand); font-weight: 500; }
.columns { display: grid; grid-template-columns: 1fr 1fr; gap: 14pt; }
.block { break-inside: avoid; page-break-inside: avoid; }
.block + .block { margin-top: 14pt; }
h2 { font-family: var(--serif); font-size: 14pt; font-weight: 500; color: var(--near-black); margin-bottom: 5pt; }
ul { list-style: none; }
li {
  position: relative; padding-left: 14pt; margin-bottom: 3pt; line-height: 1.45; font-size: 10pt;
  color: var(--dark-warm);
}
li::before { content: "–"; position: absolute; left: 0; color: var(--brand); }
li strong { color: var(--near-black); font-weight: 600; }
code {
  font-size: 9pt; background: var(--bg-card-hover); padding: 1pt 3pt; border-radius: 2pt;
  color: var(--accent-warm);
}
.no-items { font-style: italic; color: var(--stone); }
.empty-day { text-align: center; font-style: italic; color: var(--stone); margin: 20pt 0; }
table { width: 100%; border-collapse: collapse; font-size: 8pt; margin: 6pt 0; }
th {
  text-align: left; font-weight: 500; color: var(--dark-warm); padding: 3pt 5pt;
  border-bottom: 1pt solid var(--border);
}
td { padding: 2pt 5pt; border-bottom: 0.3pt solid var(--border-soft); vertical-align: middle; }
/* Column heads, counts and row labels are short: they keep one line and the names wrap. */
th, .centre, .overview td { white-space: nowrap; }
.centre { text-align: center; }
.bar { height: 4pt; min-width: 40pt; background: var(--border); border-radius: 2pt; overflow: hidden; }
.fill { height: 100%; background: var(--brand); }
.overview td:first-child { color: var(--olive); }
.overview td:last-child { text-align: right; }
.overview .brand { color: var(--brand); font-weight: 500; }
.overview .strong { color: var(--near-black); font-weight: 500; }
.callout {
  border-left: 1.8pt solid var(--brand); padding: 3pt 0 3pt 12pt; margin: 8pt 0; font-size: 9pt;
  line-height: 1.5; color: var(--olive);
}
footer {
  margin-top: 14pt; padding-top: 5pt; border-top: 0.3pt dotted var(--border); font-size: 8pt;
  color: var(--stone); display: flex; justify-content: space-between;
}
/* The same document at the widths of the main window's frame (about 250 to 370 px): narrow
   margins, one column, the figures two by two, nothing smaller than 11 px. */
@media screen and (max-width: 560px) {
  body { padding: 14px 12px; }
  .header { flex-wrap: wrap; gap: 6pt 16pt; }
  .title-block { flex-basis: 100%; }
  .meta { text-align: left; }
  .eyebrow, .meta, .metric-label, table, footer { font-size: 11px; }
  .metrics { display: grid; grid-template-columns: 1fr 1fr; gap: 6pt 12pt; }
  .metric-label { white-space: nowrap; }
  .columns { grid-template-columns: minmax(0, 1fr); }
  td:first-child { overflow-wrap: anywhere; }
  footer { flex-wrap: wrap; gap: 2pt 12pt; }
}
`;
