import {
  Briefcase,
  Code,
  Compass,
  Headset,
  Landmark,
  LayoutTemplate,
  Megaphone,
  Rocket,
  Scale,
  Telescope,
  Users,
  Workflow,
  type LucideIcon,
} from "lucide-react";

/** The glyph of each known icon key of a kesta template. */
export const ICONS: Readonly<Record<string, LucideIcon>> = {
  briefcase: Briefcase,
  code: Code,
  compass: Compass,
  headset: Headset,
  landmark: Landmark,
  megaphone: Megaphone,
  rocket: Rocket,
  scale: Scale,
  telescope: Telescope,
  users: Users,
  workflow: Workflow,
};

const TILE = {
  sm: { box: "size-7 rounded-lg", glyph: 16 },
  md: { box: "size-10 rounded-xl", glyph: 20 },
  lg: { box: "size-12 rounded-xl", glyph: 24 },
} as const;

/** A kesta template's icon: its glyph on a soft accent tile; unknown keys get a generic template glyph. */
export function KestaIcon({ name, size = "md" }: { name: string; size?: keyof typeof TILE }) {
  const Glyph = Object.hasOwn(ICONS, name) ? ICONS[name]! : LayoutTemplate;
  const t = TILE[size];
  return (
    <span
      aria-hidden="true"
      className={`grid shrink-0 place-items-center bg-accent/12 text-accent ring-1 ring-accent/25 ${t.box}`}
    >
      <Glyph size={t.glyph} strokeWidth={1.75} />
    </span>
  );
}
