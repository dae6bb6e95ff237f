// The Settings, About and welcome-tips dialogs. Until they are part of the page,
// opening them does nothing.

/** Opens Settings, on the named section when one is given. */
export function openSettings(_section?: string): void {}

/** Opens the About dialog. */
export function openAbout(): void {}

/** Opens the tips, on the first one. */
export function openTips(): void {}

/** Where the dialogs are drawn; the frame renders it once. */
export function SettingsHost() {
  return null;
}
