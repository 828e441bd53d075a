/** The app's mark: one image per palette, the stylesheet shows the right one. */
export function Logo({ className = "" }: { className?: string }) {
  return (
    <span className={`inline-block shrink-0 ${className}`}>
      <img src="/logo-dark.png" alt="Tolvane" className="brand-dark size-full object-contain" />
      <img src="/logo.png" alt="Tolvane" className="brand-light size-full object-contain" />
    </span>
  );
}
