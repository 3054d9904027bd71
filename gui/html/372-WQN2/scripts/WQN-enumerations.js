/*
 * 372-WQN2 constant tables: page names, board type codes, the
 * microcontroller diagnostic and reset-cause texts, bit masks and limits.
 * Plain globals, loaded before the page scripts.
 */

// Written into data snapshot files.
var software_version = "A2";

// Store pages (module "local", memory space 0) and their two-digit texts.
var idata = 0x55;       // "i" status bytes 0-6
var tdata = 0x56;       // "t" status bytes 0-11
var WQN_EEPROM = 0x57;  // card identity memory (bus segment 01)
var A0Addr = 0x50;      // first SFP channel, identification (bus segment 02)
var A2Addr = 0x51;      // first SFP channel, diagnostics
var B0Addr = 0x58;      // second SFP channel, identification
var B2Addr = 0x59;      // second SFP channel, diagnostics
var idataHex = "55", tdataHex = "56", WQN_EEPROMHex = "57";
var A0AddrHex = "50", A2AddrHex = "51", B0AddrHex = "58", B2AddrHex = "59";

// Board type codes.
var RemoteMSA = 1;
var ConsoleMSA = 2;
var RemoteNonMSA = 3;
var ConsoleNonMSA = 4;
var UnknownBoard = 5;

// Microcontroller diagnostic status (idata 1).
var UC_DIAG_STATUS = {
    0x00: "No Errors Detected",
    0x01: "Error: I2C MUX is not Responding",
    0x02: "Error: SFP is not Responding",
    0x03: "Error: SFP A2 is not Responding",
    0x04: "Error: SFP B2 is not Responding"
};
var UC_DIAG_UNKNOWN = "Unknown Error Occured";

// Cause of the last reset: first reset-status byte (tdata 1), and the second
// (tdata 2), which counts only when the first is none of its codes.
var RESET_CAUSE_FIRST = {
    0x82: "Power-Up",
    0x40: "User (NRST pin)",
    0x20: "Watchdog",
    0x08: "Loss-of-lock",
    0x04: "Loss-of-clock",
    0x02: "Low-Voltage",
    0x01: "Low-Leakage Wakeup",
    0x41: "Low-Leakage Wakeup (RST pin)"
};
var RESET_CAUSE_SECOND = {
    0x20: "Stop Mode Ack Error",
    0x10: "ExPort",
    0x08: "MDM AP (system debugger)",
    0x04: "SW Power-Up",
    0x02: "Lockup",
    0x01: "JTAG Generated"
};
var RESET_CAUSE_UNKNOWN = "Unknown";

// Bit masks.
var bit0 = 0x01, bit1 = 0x02, bit2 = 0x04, bit3 = 0x08;
var bit4 = 0x10, bit5 = 0x20, bit6 = 0x40, bit7 = 0x80;

// Data sizes in bits.
var eightBit = 8;
var sixteenBit = 16;

// validASCII limits: only bytes strictly between them are shown as text.
var ASCII_LOWER_LIMIT = 0x2C;
var ASCII_UPPER_LIMIT = 0x7B;

// Voltage margins around a nominal value.
var broadAlarm = 0.1;
var broadWarning = 0.08;
var narrowAlarm = 0.05;
var narrowWarning = 0.03;
