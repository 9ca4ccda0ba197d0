// The texts the canvas library shows or reads out (its zoom buttons' tooltips,
// the mini map, the help read to screen readers) in the interface language.
import type { AriaLabelConfig } from '@xyflow/svelte';
import type { MessageKey } from '../../i18n/en';

const FLOW_LABEL_KEYS = {
  'controls.ariaLabel': 'canvas.flow.controls',
  'controls.zoomIn.ariaLabel': 'canvas.flow.zoomIn',
  'controls.zoomOut.ariaLabel': 'canvas.flow.zoomOut',
  'controls.fitView.ariaLabel': 'canvas.flow.fitView',
  'controls.interactive.ariaLabel': 'canvas.flow.interactive',
  'minimap.ariaLabel': 'canvas.flow.miniMap',
  'handle.ariaLabel': 'canvas.flow.handle',
  'node.a11yDescription.default': 'canvas.flow.nodeHelp',
  'node.a11yDescription.keyboardDisabled': 'canvas.flow.nodeHelpKeyboard',
  'edge.a11yDescription.default': 'canvas.flow.edgeHelp',
} as const satisfies Partial<Record<keyof AriaLabelConfig, MessageKey>>;

/** The canvas library's labels as `translate` gives them. */
export function canvasFlowLabels(translate: (key: MessageKey) => string): Partial<AriaLabelConfig> {
  return Object.fromEntries(Object.entries(FLOW_LABEL_KEYS).map(([label, key]) => [label, translate(key)]));
}
