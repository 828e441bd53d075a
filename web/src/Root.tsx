import { Logo } from "./components/ui/Logo";

/** Stand-in root until the app frame mounts here. */
export function Root() {
  return (
    <main className="grid h-full place-items-center bg-bg text-fg">
      <div className="flex flex-col items-center gap-4">
        <Logo className="size-14" />
        <h1 className="text-xl font-semibold tracking-tight">Tolvane</h1>
      </div>
    </main>
  );
}
