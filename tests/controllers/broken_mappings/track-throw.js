// Throws only when deck A holds a track that plays: its handler reads the track's state.
var Tt = {};
Tt.init = function () {};
Tt.shutdown = function () {};
Tt.sync = function (channel, control, value) {
    if (value === 0) return;
    var loaded = engine.getValue("[Channel1]", "track_loaded");
    var playing = engine.getValue("[Channel1]", "play_indicator");
    var left = engine.getValue("[Channel1]", "duration") * (1 - engine.getValue("[Channel1]", "playposition"));
    if (loaded && playing && left > 0) throw new Error("con la pista sonando se rompe");
};
