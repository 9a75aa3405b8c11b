// The Spanish module: the shared part and every part under ./es, merged.
import shared from "./es";
import { mergeResources } from "../merge";

const parts = import.meta.glob<Record<string, unknown>>("./es/*.ts", { eager: true, import: "default" });

export default mergeResources([shared, ...Object.keys(parts).sort().map((name) => parts[name]!)]);
