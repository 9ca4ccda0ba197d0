import { waitFor } from './wait.js';

/**
 * Opens the export dialog as the writer does, through the command palette,
 * and waits until its look for Pandoc ends as `status` says ('found' or
 * 'missing'). `page` runs a script in the program's page; `desktop` types
 * through X.
 */
export async function openExportDialog(desktop, page, status = 'found') {
  desktop.pressKeys('ctrl+shift+p');
  await waitFor('the palette to open', () =>
    page('return document.querySelector(\'[aria-label="Command Palette"]\') !== null;'),
  );
  desktop.typeText('Export Project');
  await waitFor('the command', () =>
    page("return document.querySelector('[role=option][aria-selected=true]')?.dataset.command === 'export-project';"),
  );
  desktop.pressKeys('Return');
  await waitFor(`the export dialog with Pandoc ${status}`, () =>
    page("return document.querySelector('[data-pandoc-status]')?.dataset.pandocStatus === arguments[0];", status),
  );
}

/** Types into a field of the dialog as the writer would. */
export async function fillField(page, selector, text) {
  await page(
    `const input = document.querySelector(arguments[0]);
     input.value = arguments[1]; input.dispatchEvent(new Event('input', { bubbles: true }));`,
    selector,
    text,
  );
}
