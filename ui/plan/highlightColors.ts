// The row highlight colours, in the order the palette shows them.
export interface HighlightColor {
  name: string;
  label: string;
  solid: string;
  swatch: string;
  row: string;
  excel: string;
}

export const HIGHLIGHT_COLORS: readonly HighlightColor[] = [
  { name: 'orange', label: 'Orange', solid: '#f97316', swatch: 'rgba(249, 115, 22, 0.18)', row: '#f973162e', excel: 'FFFEE6D5' },
  { name: 'pink', label: 'Pink', solid: '#ec4899', swatch: 'rgba(236, 72, 153, 0.16)', row: '#ec489929', excel: 'FFFCE2EF' },
  { name: 'purple', label: 'Purple', solid: '#8b5cf6', swatch: 'rgba(139, 92, 246, 0.18)', row: '#8b5cf62e', excel: 'FFEAE2FD' },
  { name: 'blue', label: 'Blue', solid: '#3b82f6', swatch: 'rgba(59, 130, 246, 0.18)', row: '#3b82f62e', excel: 'FFDCE9FD' },
  { name: 'teal', label: 'Teal', solid: '#14b8a6', swatch: 'rgba(20, 184, 166, 0.18)', row: '#14b8a62e', excel: 'FFD5F2EF' },
  { name: 'green', label: 'Green', solid: '#22c55e', swatch: 'rgba(34, 197, 94, 0.18)', row: '#22c55e2e', excel: 'FFD7F5E2' },
];

export function highlightColor(name: string | undefined): HighlightColor | undefined {
  return HIGHLIGHT_COLORS.find((c) => c.name === name);
}
