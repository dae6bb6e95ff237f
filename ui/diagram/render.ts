// The diagram renderer: draw.io XML drawn as an SVG picture.

/** The ".drawio.svg" file text for a diagram. */
export async function drawioSvgFile(_xml: string): Promise<string> {
  throw new Error('The diagram viewer is not part of this build yet.');
}
