// The text of "api-mixxx.js". It only adapts: arguments are converted, defaults supplied and
// small objects built; every effect goes through a native of `__zol` (script_natives.cpp).
#include "controllers/mixxx_api_script.h"

namespace zol {

const char* const mixxxApiScript = R"JS(
var engine = (function (z) {
    var S = String, N = Number;
    function isFn(f) { return typeof f === 'function'; }
    // Mappings keep hundreds of connections alive and remake them on every shift or layer
    // change: the methods live once on the prototype, so a connection is one small object.
    function Connection(id, g, k, cb) {
        this._id = id; this.id = S(id); this.group = g; this.name = k; this.callback = cb;
    }
    Object.defineProperty(Connection.prototype, 'isConnected', {
        get: function () { return z.connAlive(this._id); }
    });
    Connection.prototype.disconnect = function () { return z.disconnect(this._id); };
    Connection.prototype.trigger = function () { z.connTrigger(this._id); };
    Connection.prototype.connect = function (f) {
        if (!isFn(f)) return;
        var n = z.connect(this.group, this.name, f);
        if (n >= 0) { this._id = n; this.id = S(n); this.callback = f; }
    };
    function makeConn(g, k, cb) {
        if (!isFn(cb)) {
            z.log(1, 'makeConnection: ' + g + ',' + k + ' sin función');
            return undefined;
        }
        g = S(g); k = S(k);
        var id = z.connect(g, k, cb);
        if (id < 0) return undefined;
        return new Connection(id, g, k, cb);
    }
    function noSignal() { return { connect: function () {}, disconnect: function () {} }; }
    var signals = ['trackLoaded', 'trackUnloaded', 'artistChanged', 'titleChanged', 'albumChanged',
                   'albumArtistChanged', 'genreChanged', 'composerChanged', 'groupingChanged',
                   'yearChanged', 'trackNumberChanged', 'trackTotalChanged', 'keyChanged'];
    return {
        getValue: function (g, k) { return z.get(S(g), S(k)); },
        setValue: function (g, k, v) { z.set(S(g), S(k), N(v)); },
        getParameter: function (g, k) { return z.getParam(S(g), S(k)); },
        setParameter: function (g, k, v) { z.setParam(S(g), S(k), N(v)); },
        getParameterForValue: function (g, k, v) { return z.paramForValue(S(g), S(k), N(v)); },
        reset: function (g, k) { z.reset(S(g), S(k)); },
        getDefaultValue: function (g, k) { return z.defValue(S(g), S(k)); },
        getDefaultParameter: function (g, k) {
            return z.paramForValue(S(g), S(k), z.defValue(S(g), S(k)));
        },
        makeConnection: makeConn,
        makeUnbufferedConnection: makeConn,
        connectControl: function (g, k, cb, disc) {
            if (typeof cb === 'string') {
                try { cb = (0, eval)(cb); } catch (e) {
                    z.log(1, 'connectControl: ' + e);
                    return false;
                }
            }
            if (!isFn(cb)) return false;
            if (disc) return z.disconnectFn(S(g), S(k), cb);
            return makeConn(g, k, cb);
        },
        trigger: function (g, k) { z.trigger(S(g), S(k)); },
        log: function (m) { z.log(0, S(m)); },
        beginTimer: function (ms, f, one) {
            if (typeof f === 'string') {
                var text = f;
                f = function () { (0, eval)(text); };
            }
            if (!isFn(f)) return 0;
            return z.timer(N(ms), f, !!one);
        },
        stopTimer: function (id) { z.stopTimer(N(id)); },
        scratchEnable: function (d, ipr, rpm, a, b, ramp) {
            z.scratchEnable(N(d), N(ipr), N(rpm), N(a || 0), N(b || 0), ramp === undefined ? true : !!ramp);
        },
        scratchTick: function (d, i) { z.scratchTick(N(d), N(i)); },
        scratchDisable: function (d, ramp) { z.scratchDisable(N(d), ramp === undefined ? true : !!ramp); },
        isScratching: function (d) { return z.isScratching(N(d)); },
        softTakeover: function (g, k, on) { z.softTakeover(S(g), S(k), !!on); },
        softTakeoverIgnoreNextValue: function (g, k) { z.stIgnoreNext(S(g), S(k)); },
        softTakeoverWillIgnore: function (g, k, v) { return z.stWillIgnore(S(g), S(k), N(v)); },
        brake: function (d, on, factor, rate) { z.brake(N(d), !!on); },
        spinback: function (d, on, factor, rate) { z.spinback(N(d), !!on); },
        softStart: function (d, on, factor) { z.softStart(N(d), !!on); },
        isBrakeActive: function () { return false; },
        isSpinbackActive: function () { return false; },
        isSoftStartActive: function () { return false; },
        getSetting: function (name) { return z.setting(S(name)); },
        getPlayer: function (g) {
            var i = z.player(S(g));
            if (!i) return undefined;
            var p = { title: i[0], artist: i[1], genre: i[2], key: i[3], album: '', albumArtist: '',
                      composer: '', grouping: '', year: '', trackNumber: '', trackTotal: '' };
            for (var n = 0; n < signals.length; n++) p[signals[n]] = noSignal();
            return p;
        },
        convertCharset: function (cs, str) {
            var s = S(str), out = [];
            for (var n = 0; n < s.length; n++) {
                var u = s.charCodeAt(n);
                out.push(u >= 256 ? 63 : u);
            }
            return out;
        }
    };
})(__zol);

var midi = {
    sendShortMsg: function (s, a, b) { __zol.sendShort(Number(s), Number(a), Number(b)); },
    sendShortMsgBuffered: function (s, a, b) { __zol.sendShort(Number(s), Number(a), Number(b)); },
    sendSysexMsg: function (d, l) { __zol.sendSysex(Array.prototype.slice.call(d)); },
    send: function (d, l) { __zol.sendSysex(Array.prototype.slice.call(d)); },
    makeInputHandler: function (st, no, cb) {
        if (typeof cb !== 'function') return undefined;
        var id = __zol.inputHandler(Number(st), Number(no), cb);
        return { disconnect: function () { return __zol.removeInputHandler(id); } };
    }
};

var console = (function (z) {
    function text(args, from) {
        var parts = [];
        for (var n = from; n < args.length; n++) {
            var x = args[n];
            if (typeof x === 'object') {
                try { parts.push(JSON.stringify(x)); } catch (e) { parts.push(String(x)); }
            } else {
                parts.push(String(x));
            }
        }
        return parts.join(' ');
    }
    return {
        log: function () { z.log(0, text(arguments, 0)); },
        info: function () { z.log(0, text(arguments, 0)); },
        warn: function () { z.log(1, text(arguments, 0)); },
        error: function () { z.log(2, text(arguments, 0)); },
        debug: function () {},
        trace: function () {},
        assert: function (c) { if (!c) z.log(1, 'assert: ' + text(arguments, 1)); }
    };
})(__zol);

function print(m) { __zol.log(0, String(m)); }

function ColorMapper(map) {
    this._entries = [];
    for (var p in map) {
        var c = Number(p);
        if (c !== c) c = 0;
        this._entries.push({ red: (c >> 16) & 255, green: (c >> 8) & 255, blue: c & 255, value: map[p] });
    }
}
ColorMapper.prototype._nearest = function (c) {
    c = Number(c);
    var r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255, best = null, bestD = Infinity;
    for (var n = 0; n < this._entries.length; n++) {
        var e = this._entries[n], rm = (r + e.red) / 2;
        var dr = r - e.red, dg = g - e.green, db = b - e.blue;
        var d = (2 + rm / 256) * dr * dr + 4 * dg * dg + (2 + (255 - rm) / 256) * db * db;
        if (d < bestD) { bestD = d; best = e; }
    }
    return best;
};
ColorMapper.prototype.getValueForNearestColor = function (c) {
    var e = this._nearest(c);
    return e ? e.value : 0;
};
ColorMapper.prototype.getNearestColor = function (c) {
    var e = this._nearest(c);
    return e ? { red: e.red, green: e.green, blue: e.blue } : { red: 0, green: 0, blue: 0 };
};
)JS";

} // namespace zol
