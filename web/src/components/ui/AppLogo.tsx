import { useState } from "react";
import { initial } from "../../lib/text";

/** A connected app's logo; when the image fails it shows the name's initial for good. */
export function AppLogo({ name, logo, size = 8 }: { name: string; logo?: string | null; size?: number }) {
  const [failed, setFailed] = useState(false);
  const box = size === 8 ? "size-8" : "size-10";
  if (logo && !failed) {
    return (
      <img
        src={logo}
        alt=""
        onError={() => setFailed(true)}
        className={`shrink-0 rounded-lg bg-white object-contain p-1 ${box}`}
      />
    );
  }
  return (
    <span
      aria-hidden="true"
      className={`grid shrink-0 place-items-center rounded-lg bg-panel-2 font-semibold text-muted ${box}`}
    >
      {initial(name)}
    </span>
  );
}
