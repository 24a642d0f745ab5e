export interface ReportSection {
  title: string;
  items: string[];
}

const UNTITLED = '其他';

// The report's "## " sections with their "- " items; a "### " line becomes a bold item.
// Everything else (paragraphs, "# " headings, numbered and to-do lines) is not a section item.
export function parseReportSections(text: string): ReportSection[] {
  const sections: ReportSection[] = [];
  let current: ReportSection | null = null;
  const currentSection = (): ReportSection => {
    if (!current) {
      current = { title: UNTITLED, items: [] };
      sections.push(current);
    }
    return current;
  };
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (line.startsWith('## ')) {
      current = { title: line.slice(3), items: [] };
      sections.push(current);
    } else if (line.startsWith('- ')) {
      currentSection().items.push(line.slice(2));
    } else if (line.startsWith('### ')) {
      currentSection().items.push(`**${line.slice(4)}**`);
    }
  }
  return sections;
}
