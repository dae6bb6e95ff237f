// Generated draw.io diagrams for the diagram tests and the benchmark: pages of boxes
// with Thai and Latin labels, joined by connectors.

function escapeXml(text) {
  return text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

/** One page's model: `shapes` boxes in a grid and `connectors` edges between them. */
export function pageModel(page, shapes, connectors, extraCells = '') {
  const cells = ['<mxCell id="0"/>', '<mxCell id="1" parent="0"/>'];
  const cols = Math.max(1, Math.ceil(Math.sqrt(shapes)));
  for (let i = 0; i < shapes; i++) {
    const x = 40 + (i % cols) * 160;
    const y = 40 + Math.floor(i / cols) * 100;
    const label = escapeXml(i % 2 ? `ขั้นตอน ${page + 1}.${i}` : `Step ${page + 1}.${i} & "check"`);
    cells.push(
      `<mxCell id="s${i}" value="${label}" style="rounded=1;whiteSpace=wrap;html=1;" vertex="1" parent="1">` +
        `<mxGeometry x="${x}" y="${y}" width="120" height="60" as="geometry"/></mxCell>`,
    );
  }
  for (let i = 0; i < connectors && shapes > 1; i++) {
    const a = i % shapes;
    const b = (i * 7 + 1) % shapes;
    cells.push(
      `<mxCell id="e${i}" style="edgeStyle=orthogonalEdgeStyle;html=1;" edge="1" parent="1" source="s${a}" target="s${b === a ? (a + 1) % shapes : b}">` +
        '<mxGeometry relative="1" as="geometry"/></mxCell>',
    );
  }
  return `<mxGraphModel dx="800" dy="600" grid="1" gridSize="10"><root>${cells.join('')}${extraCells}</root></mxGraphModel>`;
}

/** An mxfile of named pages: [{name, shapes, connectors, extraCells}]. */
export function mxfile(pages) {
  const body = pages
    .map((p, i) => `<diagram id="p${i}" name="${escapeXml(p.name)}">${pageModel(i, p.shapes, p.connectors ?? 0, p.extraCells ?? '')}</diagram>`)
    .join('');
  return `<mxfile host="penrik-tests">${body}</mxfile>\n`;
}

/** A picture cell whose picture lies among the editor's own files. */
export function editorIconCell(id, x) {
  return (
    `<mxCell id="${id}" value="" style="shape=image;html=1;image=img/lib/clip_art/computers/Monitor_128x128.png;" vertex="1" parent="1">` +
    `<mxGeometry x="${x}" y="400" width="80" height="80" as="geometry"/></mxCell>`
  );
}
