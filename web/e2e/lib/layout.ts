// The layout checks the sweeps run in a page: everything here runs inside the
// browser (it is handed to `page.evaluate`), so it holds no closures and no
// imports. It answers a list of faults, each a line a person can act on.

export interface InspectOptions {
  /** The part of the page under test (a selector); its controls are the ones checked. */
  scope: string;
  /** Names the data was seeded with: where one shows, it must be readable. */
  names: string[];
  /** Elements that may scroll sideways (code blocks, tab strips, the board). */
  sideways: string;
  /** An open popover (a selector) that may cover the scope's controls, but not the control that opened it where it fits beside it. */
  floating?: string;
}

/**
 * Looks at the page as a person would: no sideways scrolling of the page or
 * of a dialog; every control inside the boxes that clip it (or reachable by
 * scrolling them), not shrunk to a sliver, and the topmost element at its
 * centre once scrolled to; no short word broken across lines; no two controls or texts of a header, toolbar or
 * footer on top of each other; floating surfaces 8 px inside the window; a
 * select wide enough for its choice; no control narrower than its content or
 * with its label cut to nothing; and every seeded name at least 80 px
 * wide (or whole), with a tooltip when it is cut.
 */
export function inspectLayout(opts: InspectOptions): string[] {
  const faults: string[] = [];
  const vw = document.documentElement.clientWidth;
  const vh = document.documentElement.clientHeight;
  const root = [...document.querySelectorAll(opts.scope)].pop() ?? document.body;
  const label = (el: Element | null): string => {
    if (!el) return "nothing";
    const name =
      el.getAttribute("aria-label") ?? el.getAttribute("title") ?? (el.textContent ?? "").trim().replace(/\s+/g, " ");
    const role = el.getAttribute("role");
    return `<${el.tagName.toLowerCase()}${role ? ` role=${role}` : ""}> "${name.slice(0, 40)}"`;
  };
  const px = (n: number) => Math.round(n);
  const shown = (el: Element) =>
    el.checkVisibility({ visibilityProperty: true, opacityProperty: true } as CheckVisibilityOptions) &&
    !el.closest("[inert]");

  // Sideways scrolling: the page, and anything in the scope that scrolls or
  // clips without being meant to scroll sideways.
  const page = document.scrollingElement!;
  if (page.scrollWidth > vw + 1) faults.push(`the page scrolls sideways (${page.scrollWidth} > ${vw})`);
  for (const el of [root, ...root.querySelectorAll("*")]) {
    if (!(el instanceof HTMLElement) || !shown(el)) continue;
    const s = getComputedStyle(el);
    if (!/auto|scroll/.test(s.overflowX) || el.matches(opts.sideways) || el.closest(opts.sideways)) continue;
    if (el.scrollWidth > el.clientWidth + 1) {
      faults.push(`${label(el)} scrolls sideways (${el.scrollWidth} > ${el.clientWidth})`);
    }
  }

  // Content within its box: no element's content passes its edge, unless the
  // element scrolls that way or cuts it on purpose (an ellipsis or a line
  // clamp, with the whole text in a tooltip). Only the innermost box is named.
  const passing: HTMLElement[] = [];
  for (const el of root.querySelectorAll<HTMLElement>("*")) {
    if (!(el instanceof HTMLElement) || el.clientWidth === 0 || !shown(el)) continue;
    if (el.matches(opts.sideways) || el.closest(opts.sideways)) continue;
    const s = getComputedStyle(el);
    if (/auto|scroll/.test(s.overflowX) || el.scrollWidth <= el.clientWidth + 1) continue;
    // Screen-reader text is clipped to a pixel on purpose.
    if (el.clientWidth <= 1 || s.clip.startsWith("rect(0") || s.clipPath !== "none") continue;
    if (s.overflowX === "visible") {
      passing.push(el);
      continue;
    }
    // Cut: only text that says so (an ellipsis or a clamp) and can be read whole in a tooltip.
    const text = [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && (n.textContent ?? "").trim() !== "");
    if (!text) continue;
    const marked = s.textOverflow === "ellipsis" || s.webkitLineClamp !== "none";
    const titled = el.closest("[title]")?.getAttribute("title")?.includes((el.textContent ?? "").trim().slice(0, 20));
    if (!marked || !titled) {
      faults.push(`${label(el)} is cut (${el.scrollWidth} px of content in ${el.clientWidth})${marked ? " without a tooltip" : ""}`);
    }
  }
  for (const el of passing) {
    if (passing.some((o) => o !== el && el.contains(o))) continue;
    faults.push(`the content of ${label(el)} passes its box (${el.scrollWidth} px in ${el.clientWidth})`);
  }

  const CONTROLS =
    'button, a[href], input:not([type="hidden"]), select, textarea, [role="button"], [role="tab"], [role="switch"], [role="menuitem"], [role="option"], [role="checkbox"], [role="radio"]';
  const controls = [...root.querySelectorAll<HTMLElement>(CONTROLS)].filter((el) => {
    if (!shown(el)) return false;
    const r = el.getBoundingClientRect();
    if (r.width === 0 && r.height === 0) return false;
    const s = getComputedStyle(el);
    // Visually hidden inputs (their label is the control) and screen-reader text.
    if (s.clipPath !== "none" || s.clip.startsWith("rect(0")) return false;
    if (el instanceof HTMLInputElement && (el.type === "radio" || el.type === "checkbox" || el.type === "file") && r.width <= 1) {
      return false;
    }
    return true;
  });

  // Inside every box that clips it: within its scrollable extent where the box
  // scrolls that way, within the box itself where it does not.
  for (const el of controls) {
    const box = el.getBoundingClientRect();
    if (box.width < 12 || box.height < 12) faults.push(`${label(el)} is shrunk to ${px(box.width)}×${px(box.height)}`);
    // A field to type in keeps room for what is typed (a key, a name), beside buttons that keep their width.
    const typed = el instanceof HTMLTextAreaElement || (el instanceof HTMLInputElement && ["text", "password", "search", "url", "email"].includes(el.type));
    if (typed && box.width >= 12 && box.width < 64) faults.push(`${label(el)} is squeezed to ${px(box.width)} px`);
    // The part of the control that can be shown: each box that scrolls can
    // bring it into that box, so the boxes around that one see it clamped.
    const r = { left: box.left, right: box.right, top: box.top, bottom: box.bottom };
    let fixed = getComputedStyle(el).position === "fixed";
    for (let a = el.parentElement; a && !fixed; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.position === "fixed") fixed = true;
      if (s.overflowX === "visible" && s.overflowY === "visible") continue;
      const b = a.getBoundingClientRect();
      const sx = /auto|scroll/.test(s.overflowX);
      const sy = /auto|scroll/.test(s.overflowY);
      const left = sx ? b.left - a.scrollLeft : b.left;
      const right = sx ? left + a.scrollWidth : b.right;
      const top = sy ? b.top - a.scrollTop : b.top;
      const bottom = sy ? top + a.scrollHeight : b.bottom;
      const over = Math.max(left - r.left, r.right - right, top - r.top, r.bottom - bottom);
      if (over > 2) {
        faults.push(`${label(el)} is clipped by ${label(a).slice(0, 50)} (${px(over)} px outside)`);
        break;
      }
      if (sx) {
        r.left = Math.min(Math.max(r.left, b.left), b.right - 1);
        r.right = Math.max(Math.min(r.right, b.right), r.left + 1);
      }
      if (sy) {
        r.top = Math.min(Math.max(r.top, b.top), b.bottom - 1);
        r.bottom = Math.max(Math.min(r.bottom, b.bottom), r.top + 1);
      }
    }
    if (fixed) {
      const over = Math.max(-r.left, r.right - vw, -r.top, r.bottom - vh);
      if (over > 1) faults.push(`${label(el)} is ${px(over)} px outside the window`);
    }
  }

  // Selects show their chosen option whole (a long name at least in part).
  const canvas = document.createElement("canvas").getContext("2d")!;
  const textWidth = (text: string, el: Element) => {
    const s = getComputedStyle(el);
    canvas.font = `${s.fontStyle} ${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
    return canvas.measureText(text).width;
  };
  for (const el of controls) {
    if (!(el instanceof HTMLSelectElement) || el.selectedIndex < 0) continue;
    const s = getComputedStyle(el);
    const room = el.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
    const text = el.options[el.selectedIndex]!.text;
    const need = textWidth(text, el);
    // A long seeded name (a channel's after its "#") may be cut, as long as 80 px of it show.
    if (need > room + 1 && (room < 80 || !opts.names.some((n) => text === n || text === `#${n}`))) faults.push(`${label(el)} cuts its choice (${px(need)} px of text in ${px(room)})`);
  }

  // Controls keep their words: a control is not narrower than what it holds
  // (but where it cuts a text with an ellipsis and its tooltip), and a label
  // it cuts short still shows its first letters, four of its font's ems (or
  // all of it when shorter): never a box with an empty label.
  for (const el of controls) {
    if (el instanceof HTMLSelectElement || el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) continue;
    const own = getComputedStyle(el);
    const ownText = [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && (n.textContent ?? "").trim() !== "");
    const cutsItself = own.textOverflow === "ellipsis" && ownText && el.closest("[title]") !== null;
    if (own.overflowX !== "visible" && !cutsItself && el.scrollWidth > el.clientWidth + 1) {
      faults.push(`${label(el)} is narrower than its content (${el.scrollWidth} px in ${el.clientWidth})`);
    }
    const texts = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let n = texts.nextNode(); n; n = texts.nextNode()) {
      const text = (n.textContent ?? "").trim();
      const parent = n.parentElement;
      if (!text || !parent || !shown(parent)) continue;
      const s = getComputedStyle(parent);
      if (s.clipPath !== "none" || s.clip.startsWith("rect(0")) continue;
      // The part of the text that shows: each line clamped by the boxes inside the control that clip it.
      const range = document.createRange();
      range.selectNodeContents(n);
      // (A cut text gives its whole run and its cut run as boxes of one line: each line counts once.)
      const lines = new Map<number, { left: number; right: number }>();
      for (const line of range.getClientRects()) {
        let left = line.left;
        let right = line.right;
        for (let a: Element | null = parent; a && a !== el.parentElement; a = a.parentElement) {
          const as = getComputedStyle(a);
          if (as.overflowX === "visible") continue;
          const b = a.getBoundingClientRect();
          left = Math.max(left, b.left);
          right = Math.min(right, b.right);
        }
        if (right <= left) continue;
        const at = lines.get(Math.round(line.top));
        lines.set(Math.round(line.top), at ? { left: Math.min(at.left, left), right: Math.max(at.right, right) } : { left, right });
      }
      const visible = [...lines.values()].reduce((sum, l) => sum + l.right - l.left, 0);
      const whole = textWidth(text, parent);
      const need = Math.min(whole, 4 * parseFloat(s.fontSize));
      if (visible + 1 < need) faults.push(`${label(el)} shows ${px(visible)} px of its text "${text.slice(0, 30)}" (${px(whole)} px whole)`);
    }
  }

  // Headers, toolbars, footers and the computer panel: nothing on top of anything else.
  const rows = [root, ...root.querySelectorAll("*")].filter((el) =>
    el.matches('header, footer, [role="toolbar"], aside[aria-label="Computer"]'),
  );
  const seen = new Set<string>();
  for (const row of rows) {
    if (!shown(row)) continue;
    const items: { el: Element; r: DOMRect; what: string }[] = [];
    if (opts.floating && row.closest(opts.floating)) continue;
    for (const icon of row.querySelectorAll("svg")) {
      const r = icon.getBoundingClientRect();
      if (shown(icon) && r.height > 0 && r.width < 4) faults.push(`an icon in ${label(row).slice(0, 40)} is shrunk to ${px(r.width)} px`);
    }
    for (const el of row.querySelectorAll(`${CONTROLS}, .animate-spin`)) {
      if (controls.includes(el as HTMLElement) || (el.matches(".animate-spin") && shown(el))) {
        items.push({ el, r: el.getBoundingClientRect(), what: label(el) });
      }
    }
    const walker = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const text = (n.textContent ?? "").trim();
      const parent = n.parentElement;
      if (!text || !parent || !shown(parent) || parent.closest(CONTROLS)) continue;
      const range = document.createRange();
      range.selectNodeContents(n);
      for (const line of range.getClientRects()) {
        // Only the part of the text that shows: cut text ends at its box.
        const r = DOMRect.fromRect(line);
        for (let a: Element | null = parent; a && a !== row.parentElement; a = a.parentElement) {
          const s = getComputedStyle(a);
          if (s.overflowX === "visible" && s.overflowY === "visible") continue;
          const b = a.getBoundingClientRect();
          const left = Math.max(r.left, b.left);
          const top = Math.max(r.top, b.top);
          r.width = Math.min(r.right, b.right) - left;
          r.height = Math.min(r.bottom, b.bottom) - top;
          r.x = left;
          r.y = top;
        }
        if (r.width > 0 && r.height > 0) items.push({ el: parent, r, what: `text "${text.slice(0, 30)}"` });
      }
    }
    for (let i = 0; i < items.length; i++) {
      for (let j = i + 1; j < items.length; j++) {
        const a = items[i]!;
        const b = items[j]!;
        if (a.el.contains(b.el) || b.el.contains(a.el)) continue;
        const w = Math.min(a.r.right, b.r.right) - Math.max(a.r.left, b.r.left);
        const h = Math.min(a.r.bottom, b.r.bottom) - Math.max(a.r.top, b.r.top);
        if (w > 1 && h > 1) {
          const line = `${a.what} overlaps ${b.what}`;
          if (!seen.has(line)) faults.push(line);
          seen.add(line);
        }
      }
    }
  }

  // Floating surfaces (menus, popovers, dialogs) at least 8 px inside the window.
  for (const el of document.querySelectorAll(".surface-float")) {
    if (!shown(el)) continue;
    const r = el.getBoundingClientRect();
    const over = Math.max(8 - r.left, r.right - (vw - 8), 8 - r.top, r.bottom - (vh - 8));
    if (over > 0.5) faults.push(`${label(el).slice(0, 50)} is not 8 px inside the window (${px(over)} px too far)`);
  }

  // Words: a short word (a label, a title) is never broken across lines.
  const words = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = words.nextNode(); n; n = words.nextNode()) {
    const text = (n.textContent ?? "").trim();
    if (text.length < 2 || text.length > 24 || /\s/.test(text) || !n.parentElement || !shown(n.parentElement)) continue;
    // A `Name` box cuts its text on one line after the last letter that fits (the rest hidden, its tooltip whole).
    if (n.parentElement.closest(".name")) continue;
    const range = document.createRange();
    range.selectNodeContents(n);
    const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
    if (lines.size > 1) faults.push(`the word "${text}" is broken across ${lines.size} lines in ${label(n.parentElement).slice(0, 40)}`);
  }

  // Names: at least 80 px (or whole), and whole in a tooltip when cut.
  for (const name of opts.names) {
    const holders = [...root.querySelectorAll("*")].filter(
      (el) =>
        (el.textContent ?? "").trim() === name &&
        ![...el.children].some((c) => (c.textContent ?? "").trim() === name) &&
        !el.closest("option, select, textarea") &&
        shown(el),
    );
    for (const el of holders) {
      const r = el.getBoundingClientRect();
      const whole = textWidth(name, el);
      // Cut: the text overflows its box (an inline box is judged by its parent's).
      const box = ((el as HTMLElement).clientWidth === 0 ? el.parentElement : el) as HTMLElement;
      const cut = box.scrollWidth > box.clientWidth + 1 || box.scrollHeight > box.clientHeight + 1;
      // From 64rem a header's name has 200 px; below, beside the header's controls
      // (the chat's model picker shows from 40rem), its 80.
      const wide = el.closest("header") && vw >= 1024 ? 200 : 80;
      if (r.width + 1 < Math.min(wide, whole)) faults.push(`name "${name.slice(0, 24)}…" is ${px(r.width)} px wide in ${label(el.parentElement).slice(0, 40)}`);
      const titled = el.closest(`[title]`);
      if (cut && !(titled && titled.getAttribute("title") === name)) {
        faults.push(`name "${name.slice(0, 24)}…" is cut without a tooltip`);
      }
    }
  }

  // Dialogs: within 90 % of the window's height, never scrolled or overflowing
  // as a whole, their title and buttons inside them and outside the part
  // that scrolls (looked at before anything below scrolls).
  for (const d of document.querySelectorAll<HTMLElement>("dialog[open]")) {
    if (!shown(d)) continue;
    const r = d.getBoundingClientRect();
    const what = label(d).slice(0, 40);
    if (r.height > vh * 0.9 + 1) faults.push(`${what} is ${px(r.height)} px tall in a window ${vh} px high`);
    if (d.scrollTop > 1 || d.scrollHeight > d.clientHeight + 1) {
      faults.push(`${what} overflows as a whole (${d.scrollHeight} px in ${d.clientHeight}, scrolled ${px(d.scrollTop)})`);
    }
    const titleId = d.getAttribute("aria-labelledby");
    const title = titleId ? document.getElementById(titleId) : null;
    // Its buttons: the close button, "Cancel", and the submit of the form that is the dialog (not
    // that of a small form inside it, a field with its own button).
    const buttons = [...d.querySelectorAll<HTMLButtonElement>("button")].filter(
      (el) =>
        el.getAttribute("aria-label") === "Close" ||
        el.textContent?.trim() === "Cancel" ||
        (el.type === "submit" && !!el.form && (el.form.parentElement === d || el.hasAttribute("form"))),
    );
    const fixedParts = [title, ...buttons];
    for (const el of fixedParts) {
      if (!el || !shown(el)) continue;
      const b = el.getBoundingClientRect();
      if (b.top < r.top - 1 || b.bottom > r.bottom + 1) faults.push(`${label(el)} is outside ${what} (at y ${px(b.top)}–${px(b.bottom)})`);
      for (let a = el.parentElement; a && a !== d; a = a.parentElement) {
        if (getComputedStyle(a).overflowY !== "visible" && a.scrollHeight > a.clientHeight + 1) {
          faults.push(`${label(el)} scrolls with the form in ${what}`);
          break;
        }
      }
    }
  }

  // Reachable with the mouse: scrolled to, the control is what its centre hits.
  // A control whose centre shows already is not scrolled (scrolling moves
  // the page under the popovers a case opened).
  const showsNow = (el: Element) => {
    const r = el.getBoundingClientRect();
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    if (x < 0 || y < 0 || x > vw || y > vh) return false;
    for (let a = el.parentElement; a; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.overflowX === "visible" && s.overflowY === "visible") continue;
      const b = a.getBoundingClientRect();
      if (x < b.left || x > b.right || y < b.top || y > b.bottom) return false;
    }
    return true;
  };
  // Put back afterwards: a case checked again after a choice starts where the person left it.
  const scrolled = [page, root, ...root.querySelectorAll("*")].map((el) => [el, el.scrollLeft, el.scrollTop] as const);
  for (const el of controls) {
    if (!showsNow(el)) el.scrollIntoView({ block: "center", inline: "nearest", behavior: "instant" });
    const r = el.getBoundingClientRect();
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    if (x < 0 || y < 0 || x > vw || y > vh) {
      faults.push(`${label(el)} cannot be brought into the window`);
      continue;
    }
    const hit = document.elementFromPoint(x, y);
    const labels = (el as HTMLInputElement).labels ? [...(el as HTMLInputElement).labels!] : [];
    if (hit && (hit === el || el.contains(hit) || labels.some((l) => l.contains(hit)))) continue;
    // An open popover may cover the controls around it, but not the one that
    // opened it when the window has room for it below or above that one.
    const popover = hit && opts.floating ? hit.closest(opts.floating) : null;
    if (popover) {
      const h = popover.getBoundingClientRect().height;
      const opener = el.hasAttribute("aria-haspopup") && el.getAttribute("aria-expanded") === "true";
      if (!opener || !(vh - r.bottom - 8 >= h || r.top - h - 6 >= 8)) continue;
    }
    faults.push(`${label(el)} is covered by ${label(hit)}`);
  }
  for (const [el, left, top] of scrolled) el.scrollTo({ left, top, behavior: "instant" });
  return faults;
}
