// The external-folder path test lives with the phone-build modules; the workspace
// reaches it through here.
export { isExtPath } from '../mobile/external';
