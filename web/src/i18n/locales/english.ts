// The English module: the shared part and every part under ./en, merged.
import shared from "./en";
import { mergeResources } from "../merge";

const parts = import.meta.glob<Record<string, unknown>>("./en/*.ts", { eager: true, import: "default" });

export default mergeResources([shared, ...Object.keys(parts).sort().map((name) => parts[name]!)]);
