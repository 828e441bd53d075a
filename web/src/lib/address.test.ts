import { describe, expect, it } from "vitest";
import { withoutParams } from "./address";

describe("withoutParams", () => {
  it.each([
    ["?flag&tvn_signin=c1", ["tvn_signin"], "?flag"],
    ["?q=a%20b&tvn_signin=c1&plus=a+b&raw=%zz", ["tvn_signin"], "?q=a%20b&plus=a+b&raw=%zz"],
    ["?tvn_signin=c1", ["tvn_signin"], ""],
    ["?tvn_signin", ["tvn_signin"], ""],
    ["?state=s&error=access_denied&keep=1&error=again", ["error", "state"], "?keep=1"],
    ["?tvn%5Fsignin=c1&a=1", ["tvn_signin"], "?a=1"],
    ["?a=1&&b=&c", ["tvn_signin"], "?a=1&&b=&c"],
    ["?signin=c1&x_tvn_signin=2", ["tvn_signin"], "?signin=c1&x_tvn_signin=2"],
    ["", ["tvn_signin"], ""],
  ])("%s without %j is %j", (search, names, expected) => {
    expect(withoutParams(search, names)).toBe(expected);
  });
});
