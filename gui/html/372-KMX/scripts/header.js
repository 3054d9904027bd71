/*
 * The 372-KMX header ribbon: the shared header code (372-WQN2's
 * WQN-header.js, loaded first) with the 372-KMX's choices: link lamps,
 * lamps that show old data, and the continuous log.
 */

var KMX_HEADER_CONFIG = {
    board: "372-KMX",
    boardPages: {
        "372-KMX": "qrc:/html/372-KMX/stack-view.html",
        "372-WQN2": "qrc:/html/372-WQN2/main-view.html"
    },
    confirmOwnBoard: true,
    // Ask first, remember the choice only when confirmed.
    storeBeforeConfirm: false,
    // Leaving offline mode reselects the port used before it.
    reselectPortAfterOffline: true,
    linkLamps: true,
    staleLamps: {
        partialMs: 2500,
        errorMs: 15000,
        staticPages: ["qrc:/html/372-KMX/settings/", "qrc:/html/372-KMX/advanced.html"]
    },
    continuousLog: { filePrefix: "KMX-log-" }
};
