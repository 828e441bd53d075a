import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const root = fileURLToPath(new URL(".", import.meta.url));

// Named chunks of the build. Every other chunk is one the bundler splits off
// for a dynamic import and takes its name from the imported module's file
// (Markdown, RoutinesPage, TemplatesPage, MissionView, CallOverlay,
// ComputerPanel); a module two of those share and the start does not load
// would become a chunk of its own, so such a module must be loaded at the
// start or belong to one of these groups. Higher priority captures a module
// first; each group also takes the static dependencies of its modules that no
// earlier group took.
const chunkGroups: { name: string; priority: number; test?: RegExp; minShareCount?: number; tags?: "$initial"[] }[] = [
  // The UI library's runtime.
  { name: "jsx-runtime", priority: 60, test: /[\\/]node_modules[\\/](react|react-dom|scheduler)[\\/]/ },
  // Server API client, shell bridge, the stores of state/ and the wire
  // constants. An area's own store (components/<area>/store.ts, with its
  // table of tabs or sections and their icons) goes with the area's views.
  {
    name: "store",
    priority: 50,
    test: /[\\/]node_modules[\\/]zustand[\\/]|[\\/]packages[\\/]wire[\\/]|[\\/]web[\\/]src[\\/]state[\\/]|[\\/]web[\\/]src[\\/]lib[\\/](api|apiUrl|http|desktop|shell)\.tsx?$/,
  },
  // Icons used by more than one chunk.
  { name: "icons", priority: 40, test: /[\\/]node_modules[\\/]lucide-react[\\/]/, minShareCount: 2 },
  // The QR Code encoder (loaded with the first pairing code that has a URL).
  { name: "qrcode", priority: 40, test: /[\\/]node_modules[\\/]qrcode[\\/]/ },
  // Tool labels, speech playback, bot avatars.
  {
    name: "tools",
    priority: 30,
    test: /[\\/]web[\\/]src[\\/](lib[\\/](tools|speech)|components[\\/]ui[\\/]BotAvatar)\.tsx?$/,
  },
  { name: "openExternal", priority: 25, test: /[\\/]web[\\/]src[\\/]lib[\\/]openExternal\.tsx?$/ },
  { name: "PluginConnect", priority: 20, test: /[\\/]web[\\/]src[\\/]components[\\/](.+[\\/])?PluginConnect\.tsx?$/ },
  // The settings modal, loaded when it first opens, with what the start does
  // not load (below the entry's group, which takes the start's modules first).
  { name: "SettingsModal", priority: 1, test: /[\\/]web[\\/]src[\\/]components[\\/](.+[\\/])?SettingsModal\.tsx?$/ },
  // Everything else the start loads goes into the entry chunk (the group takes
  // the entry module, so its chunk is the entry's): the start sequence, the
  // router and the views. Without it the bundler splits off a chunk for each
  // module the entry shares with a dynamically imported one.
  { name: "index", priority: 5, tags: ["$initial"] },
];

// The index page's module preloads, in this order; the bundler's runtime
// chunk, which the others import, comes first.
const PRELOAD_ORDER = ["rolldown-runtime", "jsx-runtime", "store", "openExternal", "PluginConnect", "tools", "icons"];
function preloadRank(file: string): number {
  const rank = PRELOAD_ORDER.indexOf(/([^/]+)-[A-Za-z0-9_-]{8}\.js$/.exec(file)?.[1] ?? "");
  return rank < 0 ? PRELOAD_ORDER.length : rank;
}

// The bundler writes its own runtime helpers as a chunk without a source map.
// Such a chunk gets a map of its own (each line mapped to itself, the code as
// the source), so that every script of the build has its map beside it.
function sourceMapForEveryChunk(): Plugin {
  return {
    name: "tolvane:source-map-for-every-chunk",
    apply: "build",
    generateBundle(options, bundle) {
      if (!options.sourcemap) return;
      for (const out of Object.values(bundle)) {
        if (out.type !== "chunk" || out.map) continue;
        const file = out.fileName.slice(out.fileName.lastIndexOf("/") + 1);
        const lines = out.code.split("\n").length;
        const map = {
          version: 3,
          file,
          sources: [`${out.name}.js`],
          sourcesContent: [out.code],
          names: [],
          mappings: ["AAAA", ...Array<string>(lines - 1).fill("AACA")].join(";"),
        };
        out.code += `\n//# sourceMappingURL=${file}.map\n`;
        this.emitFile({ type: "asset", fileName: `${out.fileName}.map`, source: JSON.stringify(map) });
      }
    },
  };
}

// The service worker keeps only the current build's files: the build writes
// their paths into it, so each deployment also brings a new worker, whose
// activation removes the files of earlier ones.
const SW_CHUNKS = "const CHUNKS = [];";
function serviceWorkerChunkList(): Plugin {
  return {
    name: "tolvane:service-worker-chunk-list",
    apply: "build",
    writeBundle(options, bundle) {
      const sw = join(options.dir ?? join(root, "dist"), "sw.js");
      if (!existsSync(sw)) return;
      const text = readFileSync(sw, "utf8");
      if (!text.includes(SW_CHUNKS)) throw new Error(`sw.js has no "${SW_CHUNKS}" for the build to fill in`);
      const files = Object.keys(bundle)
        .filter((name) => name.startsWith("assets/") && !name.endsWith(".map"))
        .map((name) => `/${name}`)
        .sort();
      writeFileSync(sw, text.replace(SW_CHUNKS, `const CHUNKS = ${JSON.stringify(files)};`));
    },
  };
}

export default defineConfig({
  root,
  base: "/",
  plugins: [react(), tailwindcss(), sourceMapForEveryChunk(), serviceWorkerChunkList()],
  server: { host: "127.0.0.1", port: 5299, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    sourcemap: true,
    assetsDir: "assets",
    // Everything the page needs is a file of its own: no data: URLs for
    // small assets, no inlined workers.
    assetsInlineLimit: 0,
    // The page lists its preloads in a fixed order (the bundler's is the
    // order in which its chunks first import each other). The preloads of a
    // dynamic import stay as the bundler found them.
    modulePreload: {
      resolveDependencies: (_file, deps, { hostType }) =>
        hostType === "html" ? [...deps].sort((a, b) => preloadRank(a) - preloadRank(b)) : deps,
    },
    rolldownOptions: {
      // The stylesheet plugin leaves no source map for the CSS it generates;
      // the scripts' maps are unaffected, so its notice is only noise.
      onwarn(warning, warn) {
        if (warning.code === "SOURCEMAP_BROKEN" && warning.plugin?.startsWith("@tailwindcss/vite")) return;
        warn(warning);
      },
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
        codeSplitting: {
          // With manual groups the bundler also emits its helpers as a small
          // chunk "rolldown-runtime" of its own (its source map comes from
          // sourceMapForEveryChunk).
          groups: chunkGroups.map(({ name, priority, test, minShareCount, tags }) => ({
            name,
            priority,
            ...(test ? { test } : {}),
            ...(minShareCount ? { minShareCount } : {}),
            ...(tags ? { tags } : {}),
          })),
        },
      },
    },
  },
});
