// The 372-WQN2 and 372-MCX pages under node: their real markup and scripts
// (kmxpage.mjs builds the element tree), a recording bridge, and a card
// that answers the pages' refresh list as the board would.
import { loadKmxPage } from "./kmxpage.mjs";
import { makeQtObj, reply, dataBytes } from "./harness.mjs";

export const WQN_MAIN = "372-WQN2/main-view.html";
export const WQN_ENGINEERING = "372-WQN2/advanced.html";
export const MCX_MAIN = "372-MCX/MCX-main-view.html";

const STARTS = {
  [WQN_MAIN]: "wqnMainViewStart",
  [WQN_ENGINEERING]: "wqnEngineeringStart",
  [MCX_MAIN]: "mcxMainViewStart",
};

// The page connected to a recording bridge, with the board connected.
export function openPage(page, { session = {}, qtobj = makeQtObj() } = {}) {
  const loaded = loadKmxPage(page, { session: { board_status: "2", ...session }, qtobj });
  loaded.window.connectQtObj(qtobj, loaded.window[STARTS[page]]);
  loaded.send = (command, bytes) => loaded.window.datarecvd(reply(command + "\r\n", bytes ? dataBytes(bytes) : ""));
  loaded.refreshLists = () => qtobj.callsOf("start_MediaConverter_data_refresh").map((c) => c[0].split("q").map((e) => e.replace(/\r\n$/, "")));
  loaded.hidden = (id) => loaded.el(id).className.split(" ").includes("hidden");
  return loaded;
}

// 256 bytes, zero but for `values` (register → byte).
export function pageBytes(values = {}) {
  const bytes = new Array(256).fill(0);
  for (const [r, v] of Object.entries(values)) bytes[Number(r)] = v;
  return bytes;
}

export function textBytes(at, text) {
  const out = {};
  [...text].forEach((c, i) => { out[at + i] = c.charCodeAt(0); });
  return out;
}

// A console MSA card with two internally calibrated SFPs.
export function wqnCard(overrides = {}) {
  const sfpA0 = pageBytes({ 0: 0x03, 60: 0x06, 61: 0x0E, 92: 0x20, ...textBytes(68, "SFP0000000000001"), ...textBytes(84, "21050301") });
  const sfpA2 = pageBytes({ 96: 0x24, 97: 0x00, 98: 0x80, 99: 0xE8, 102: 0x13, 103: 0x88, 104: 0x13, 105: 0x88 });
  return {
    i: [0x77, 0x00, 0x02, 0x15, 0x01, 0x02, 0x00],
    t: [0x21, 0x82, 0x00, 0, 0, 0xDB, 0x00, 0xFF, 0x03, 0x00, 0x02, 0],
    pages: {
      0x57: pageBytes({ ...textBytes(0, "WQN2105-0031"), ...textBytes(16, "20210503"), ...textBytes(32, "372-1030-02"), ...textBytes(48, "372-0300-01") }),
      0x50: sfpA0, 0x51: sfpA2, 0x58: sfpA0, 0x59: sfpA2,
    },
    ...overrides,
  };
}

// Answers one pass of the page's current refresh list; a page that is
// null in the card reads back empty.
export function answerRefresh(page, card) {
  const lists = page.refreshLists();
  for (const entry of lists[lists.length - 1]) {
    if (entry === "i" || entry === "t") page.send(entry, card[entry]);
    else if (entry === "z") page.send("z", card.z);
    else if (entry.startsWith("u ")) page.send(entry);
    else page.send(entry, card.pages[parseInt(entry.slice(2, 4), 16)] ?? null);
  }
}
