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
// ComputerPanel). Higher priority captures a module first; each group also
// takes the static dependencies of its modules that no earlier group took.
const chunkGroups: { name: string; priority: number; test: RegExp; minShareCount?: number }[] = [
  // The UI library's runtime.
  { name: "jsx-runtime", priority: 60, test: /[\\/]node_modules[\\/](react|react-dom|scheduler)[\\/]/ },
  // Server API client, shell bridge, stores and the wire constants.
  {
    name: "store",
    priority: 50,
    test: /[\\/]node_modules[\\/]zustand[\\/]|[\\/]packages[\\/]wire[\\/]|[\\/]web[\\/]src[\\/]state[\\/]|[\\/]web[\\/]src[\\/]lib[\\/](api|apiUrl|http|live|desktop|shell)\.tsx?$/,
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
  { name: "SettingsModal", priority: 10, test: /[\\/]web[\\/]src[\\/]components[\\/](.+[\\/])?SettingsModal\.tsx?$/ },
];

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
          groups: chunkGroups.map(({ name, priority, test, minShareCount }) => ({
            name,
            priority,
            test,
            ...(minShareCount ? { minShareCount } : {}),
          })),
        },
      },
    },
  },
});
