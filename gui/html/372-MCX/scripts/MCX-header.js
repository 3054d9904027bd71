/*
 * Header ribbon of the 372-MCX main view: the 372-WQN2 header's code
 * (WQN-header.js, loaded first) with the media converter's choices.
 */

var MCX_HEADER_CONFIG = {
    board: "372-MCX",
    // The choice is remembered as soon as it is made; declining puts the
    // previous one back.
    storeBeforeConfirm: true,
    reselectPortAfterOffline: false,
    debugComms: false,
    staleLamps: HEADER_STALE_LAMPS
};
