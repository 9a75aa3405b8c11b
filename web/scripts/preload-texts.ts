// The build step that asks for the English texts' module beside the page's first modules. The
// start language's texts load before the first render; without this their module is asked for only
// once the first modules have run, one more wait in a row before the first paint. English is the
// default and everyone's fallback, so it is loaded in any case.
import type { Plugin } from "vite";

import { TEXTS } from "./first-load";

export function preloadTexts(): Plugin {
  return {
    name: "velmora-preload-texts",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, context) {
        const chunk = Object.values(context.bundle ?? {}).find(
          (item) => item.type === "chunk" && (item.facadeModuleId ?? "").endsWith(TEXTS),
        );
        if (!chunk) throw new Error(`no chunk holds ${TEXTS}`);
        return [{ tag: "link", attrs: { rel: "modulepreload", crossorigin: true, href: `/${chunk.fileName}` }, injectTo: "head" }];
      },
    },
  };
}
