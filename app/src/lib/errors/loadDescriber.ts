// The back end's errors in the writer's language, loaded with their texts on
// first need: screens that show an error now and then do not carry them.
import { withStrings } from '../i18n';

export const loadDescriber = withStrings(['errors'], () => import('./backendErrors'));
