// Imported first by the page's entry: the stored settings left under the
// former names are copied before any other module can read storage.
import { copyFormerKeys } from "./storage";

copyFormerKeys();
