import { describe, expect, it } from "vitest";
import { shiftInside } from "./placement";
import { placeMenu } from "../sidebar/BotContextMenu";

const box = (left: number, top: number, width: number, height: number) => ({
  left,
  top,
  right: left + width,
  bottom: top + height,
});

describe("shiftInside keeps a floating surface 8 px inside a 380×560 window", () => {
  it.each([
    ["inside already", box(20, 20, 200, 100), { x: 0, y: 0 }],
    ["past the right edge", box(300, 20, 200, 100), { x: -128, y: 0 }],
    ["past the left edge (a right-aligned menu under a trigger near it)", box(-90, 40, 288, 100), { x: 98, y: 0 }],
    ["below the bottom", box(20, 500, 200, 100), { x: 0, y: -48 }],
    ["wider than the window: its left edge stays inside", box(100, 20, 500, 100), { x: -92, y: 0 }],
  ])("%s", (_, b, expected) => {
    expect(shiftInside(b, 380, 560)).toEqual(expected);
  });
});

describe("placeMenu", () => {
  it("keeps the menu 8 px inside, its top left corner first when it is too big", () => {
    expect(placeMenu(370, 550, 200, 300, 380, 560)).toEqual({ left: 172, top: 252 });
    expect(placeMenu(10, 10, 500, 700, 380, 560)).toEqual({ left: 8, top: 8 });
  });
});
