// The report status-report.js makes under node (tests/gui/html/statusreport.mjs)
// for a board given as a line table, in the order varen-cli reads it.
//
//   node status-report-node.mjs < {"board": "kmx" or null, "port": "COM201", "table": {pages, words}}
//
// Prints {"report": .., "absence": .., "commands": [..]} as JSON.
import { readFileSync } from "node:fs";
import { reportFromLine, tableLine } from "../../gui/html/statusreport.mjs";

const input = JSON.parse(readFileSync(0, "utf8"));
const run = reportFromLine(input.board, tableLine(input.table), { port: input.port });
process.stdout.write(JSON.stringify({ report: run.report, absence: run.absence, commands: run.commands }) + "\n");
