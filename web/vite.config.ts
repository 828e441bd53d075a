import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";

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

export default defineConfig({
  root,
  base: "/",
  plugins: [react(), tailwindcss()],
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
          // chunk "rolldown-runtime" of its own (without a source map).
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
