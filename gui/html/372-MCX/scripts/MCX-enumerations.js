/*
 * 372-MCX constant tables. Plain globals, loaded before the page script.
 */

// The "i" status bytes 0-62 (module "local", memory space 0).
var idata = 0x55;

// Data sizes in bits.
var eightBit = 8;
var sixteenBit = 16;
var thirtyTwoBit = 32;
