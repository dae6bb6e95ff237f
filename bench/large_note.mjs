// The editor benchmarks' large note, the same bytes on every run.

// A deterministic note: sections of prose (Latin and Thai), lists, tasks, a table,
// a code block and a quote, repeated until the note reaches 5 MB.
export function generateNote(TITLE, TARGET_BYTES) {
  const thai = [
    'ภาษาไทยเป็นภาษาที่ไม่มีการเว้นวรรคระหว่างคำ',
    'การตัดคำจึงต้องอาศัยพจนานุกรมและกฎของภาษา',
    'บันทึกนี้ใช้ทดสอบความเร็วของโปรแกรมแก้ไขข้อความ',
    'น้ำใจไมตรีของผู้คนทำให้การเดินทางน่าจดจำ',
  ];
  const short = ['ภาษาไทย', 'การตัดคำ', 'บันทึกนี้', 'น้ำใจไมตรี'];
  const lines = [`# ${TITLE}`, ''];
  let bytes = 0;
  let section = 0;
  const push = (l) => {
    lines.push(l);
    bytes += Buffer.byteLength(l) + 1;
  };
  while (bytes < TARGET_BYTES) {
    section++;
    push(`## Section ${section}: notes on **planning** and *review*`);
    push('');
    push(`Paragraph ${section} with **bold text**, _italic words_, \`inline code\`, ==highlighted== and a [link](https://example.org/${section}).`);
    push(`${thai[section % 4]} **${thai[(section + 1) % 4]}** และ ${thai[(section + 2) % 4]}`);
    push('');
    push(`### Tasks ${section}`);
    push('');
    for (let i = 1; i <= 4; i++) push(`${i}. Step ${i} of section ${section}: ${thai[i % 4]}`);
    push('');
    push(`- [x] Done item ${section}`);
    push(`- [ ] Open item with ~~old~~ text`);
    push(`- Plain bullet ${short[section % 4]}`);
    push('');
    push('| Name | Value | ชื่อ |');
    push('| --- | ---: | :---: |');
    for (let i = 0; i < 3; i++) push(`| Row ${i} | ${section * 10 + i} | ${short[i % 4]} |`);
    push('');
    push('```js');
    push(`function section${section}(x) {`);
    push(`  const label = "ส่วนที่ ${section}";`);
    push('  return x * 2 + label.length;');
    push('}');
    push('```');
    push('');
    push(`> A quoted line for section ${section}, ${thai[(section + 3) % 4]}`);
    push('');
    // A diagram and a picture beside the note in every section, so one is in view
    // while typing. A few diagram codes repeat, as in real notes.
    push('```mermaid');
    push('graph LR');
    push(`  A[Plan ${section % 5}] --> B{Review}`);
    push('  B -->|ok| C[Done]');
    push('  B -->|again| A');
    push('```');
    push('');
    push(`![Figure ${section}](assets/figure-${section % 7}.png)`);
    push('');
    for (let i = 0; i < 6; i++) {
      push(i % 2 ? `${short[i % 4]}${short[(i + 1) % 4]} ${i}` : `Line ${i} of section ${section}, plain prose.`);
    }
    push('');
  }
  return lines.join('\n');
}
