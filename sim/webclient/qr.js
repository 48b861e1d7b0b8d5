// QR code encoder (byte mode, error correction level M, versions 1 to 10) and canvas painter for the
// simulated login page. Small on purpose: the page only needs codes of up to about 200 bytes.
(function () {
    "use strict";

    // Per version: [data codewords per block of group 1, blocks of group 1, blocks of group 2 (one codeword
    // more each), error correction codewords per block]. Level M.
    var BLOCKS_M = [
        null,
        [16, 1, 0, 10], [28, 1, 0, 16], [44, 1, 0, 26], [32, 2, 0, 18], [43, 2, 0, 24],
        [27, 4, 0, 16], [31, 4, 0, 18], [38, 2, 2, 22], [36, 3, 2, 22], [43, 4, 1, 26]
    ];
    var ALIGNMENT = [
        null, [], [6, 18], [6, 22], [6, 26], [6, 30], [6, 34],
        [6, 22, 38], [6, 24, 42], [6, 26, 46], [6, 28, 50]
    ];

    // GF(256) with the polynomial x^8 + x^4 + x^3 + x^2 + 1.
    var EXP = new Array(512);
    var LOG = new Array(256);
    (function () {
        var x = 1;
        for (var i = 0; i < 255; i++) {
            EXP[i] = x;
            LOG[x] = i;
            x <<= 1;
            if (x & 0x100) x ^= 0x11d;
        }
        for (var j = 255; j < 512; j++) EXP[j] = EXP[j - 255];
    })();

    function gfMul(a, b) {
        if (a === 0 || b === 0) return 0;
        return EXP[LOG[a] + LOG[b]];
    }

    function generator(degree) {
        var poly = [1];
        for (var i = 0; i < degree; i++) {
            var next = new Array(poly.length + 1).fill(0);
            for (var j = 0; j < poly.length; j++) {
                next[j] ^= poly[j];
                next[j + 1] ^= gfMul(poly[j], EXP[i]);
            }
            poly = next;
        }
        return poly;
    }

    function remainder(data, degree) {
        var gen = generator(degree);
        var rem = data.slice().concat(new Array(degree).fill(0));
        for (var i = 0; i < data.length; i++) {
            var factor = rem[i];
            if (factor === 0) continue;
            for (var j = 0; j < gen.length; j++) rem[i + j] ^= gfMul(gen[j], factor);
        }
        return rem.slice(data.length);
    }

    function utf8Bytes(text) {
        var out = [];
        var encoded = unescape(encodeURIComponent(text));
        for (var i = 0; i < encoded.length; i++) out.push(encoded.charCodeAt(i));
        return out;
    }

    function capacity(version) {
        var b = BLOCKS_M[version];
        return b[0] * b[1] + (b[0] + 1) * b[2];
    }

    function encodeData(bytes, version) {
        var bits = [];
        function put(value, length) {
            for (var i = length - 1; i >= 0; i--) bits.push((value >>> i) & 1);
        }
        put(4, 4); // byte mode
        put(bytes.length, version < 10 ? 8 : 16);
        bytes.forEach(function (b) { put(b, 8); });
        var totalBits = capacity(version) * 8;
        put(0, Math.min(4, totalBits - bits.length));
        while (bits.length % 8) bits.push(0);
        var codewords = [];
        for (var i = 0; i < bits.length; i += 8) {
            var v = 0;
            for (var j = 0; j < 8; j++) v = (v << 1) | bits[i + j];
            codewords.push(v);
        }
        for (var pad = 0xec; codewords.length < capacity(version); pad ^= 0xec ^ 0x11) codewords.push(pad);
        return codewords;
    }

    function interleave(codewords, version) {
        var b = BLOCKS_M[version];
        var blocks = [];
        var offset = 0;
        for (var i = 0; i < b[1] + b[2]; i++) {
            var size = b[0] + (i < b[1] ? 0 : 1);
            var data = codewords.slice(offset, offset + size);
            offset += size;
            blocks.push({ data: data, ec: remainder(data, b[3]) });
        }
        var out = [];
        for (var k = 0; k <= b[0]; k++) {
            blocks.forEach(function (block) { if (k < block.data.length) out.push(block.data[k]); });
        }
        for (var e = 0; e < b[3]; e++) blocks.forEach(function (block) { out.push(block.ec[e]); });
        return out;
    }

    function Matrix(version) {
        this.size = version * 4 + 17;
        this.dark = [];
        this.fixed = [];
        for (var y = 0; y < this.size; y++) {
            this.dark.push(new Array(this.size).fill(false));
            this.fixed.push(new Array(this.size).fill(false));
        }
    }
    Matrix.prototype.set = function (x, y, dark) {
        this.dark[y][x] = dark;
        this.fixed[y][x] = true;
    };

    function drawFunctionPatterns(m, version) {
        var size = m.size;
        for (var i = 0; i < size; i++) {
            m.set(6, i, i % 2 === 0);
            m.set(i, 6, i % 2 === 0);
        }
        [[3, 3], [size - 4, 3], [3, size - 4]].forEach(function (c) {
            for (var dy = -4; dy <= 4; dy++) {
                for (var dx = -4; dx <= 4; dx++) {
                    var x = c[0] + dx, y = c[1] + dy;
                    if (x < 0 || y < 0 || x >= size || y >= size) continue;
                    var dist = Math.max(Math.abs(dx), Math.abs(dy));
                    m.set(x, y, dist !== 2 && dist !== 4);
                }
            }
        });
        var pos = ALIGNMENT[version];
        for (var a = 0; a < pos.length; a++) {
            for (var b = 0; b < pos.length; b++) {
                var last = pos.length - 1;
                if ((a === 0 && b === 0) || (a === 0 && b === last) || (a === last && b === 0)) continue;
                for (var ddy = -2; ddy <= 2; ddy++) {
                    for (var ddx = -2; ddx <= 2; ddx++) {
                        m.set(pos[a] + ddx, pos[b] + ddy, Math.max(Math.abs(ddx), Math.abs(ddy)) !== 1);
                    }
                }
            }
        }
        drawFormat(m, 0); // reserve the area; the real bits follow once the mask is chosen
        if (version >= 7) {
            var rem = version;
            for (var r = 0; r < 12; r++) rem = (rem << 1) ^ ((rem >>> 11) * 0x1f25);
            var vbits = (version << 12) | rem;
            for (var v = 0; v < 18; v++) {
                var bit = ((vbits >>> v) & 1) === 1;
                var p = size - 11 + (v % 3), q = Math.floor(v / 3);
                m.set(p, q, bit);
                m.set(q, p, bit);
            }
        }
    }

    function drawFormat(m, mask) {
        var data = (0 << 3) | mask; // level M has the bits 00
        var rem = data;
        for (var i = 0; i < 10; i++) rem = (rem << 1) ^ ((rem >>> 9) * 0x537);
        var bits = ((data << 10) | rem) ^ 0x5412;
        function bit(n) { return ((bits >>> n) & 1) === 1; }
        var size = m.size;
        for (var a = 0; a <= 5; a++) m.set(8, a, bit(a));
        m.set(8, 7, bit(6));
        m.set(8, 8, bit(7));
        m.set(7, 8, bit(8));
        for (var b = 9; b < 15; b++) m.set(14 - b, 8, bit(b));
        for (var c = 0; c < 8; c++) m.set(size - 1 - c, 8, bit(c));
        for (var d = 8; d < 15; d++) m.set(8, size - 15 + d, bit(d));
        m.set(8, size - 8, true);
    }

    function placeData(m, codewords) {
        var size = m.size;
        var i = 0;
        var total = codewords.length * 8;
        for (var right = size - 1; right >= 1; right -= 2) {
            if (right === 6) right = 5;
            for (var vert = 0; vert < size; vert++) {
                for (var j = 0; j < 2; j++) {
                    var x = right - j;
                    var upward = ((right + 1) & 2) === 0;
                    var y = upward ? size - 1 - vert : vert;
                    if (!m.fixed[y][x] && i < total) {
                        m.dark[y][x] = ((codewords[i >>> 3] >>> (7 - (i & 7))) & 1) === 1;
                        i++;
                    }
                }
            }
        }
    }

    function maskHit(mask, x, y) {
        switch (mask) {
        case 0: return (x + y) % 2 === 0;
        case 1: return y % 2 === 0;
        case 2: return x % 3 === 0;
        case 3: return (x + y) % 3 === 0;
        case 4: return (Math.floor(x / 3) + Math.floor(y / 2)) % 2 === 0;
        case 5: return ((x * y) % 2) + ((x * y) % 3) === 0;
        case 6: return (((x * y) % 2) + ((x * y) % 3)) % 2 === 0;
        default: return (((x + y) % 2) + ((x * y) % 3)) % 2 === 0;
        }
    }

    function applyMask(m, mask) {
        for (var y = 0; y < m.size; y++) {
            for (var x = 0; x < m.size; x++) {
                if (!m.fixed[y][x] && maskHit(mask, x, y)) m.dark[y][x] = !m.dark[y][x];
            }
        }
    }

    // The usual four penalty rules, enough to avoid masks that scanners find hard.
    function penalty(m) {
        var size = m.size, score = 0, dark = 0;
        function runs(get) {
            for (var a = 0; a < size; a++) {
                var run = 1;
                for (var b = 1; b <= size; b++) {
                    if (b < size && get(a, b) === get(a, b - 1)) {
                        run++;
                    } else {
                        if (run >= 5) score += run - 2;
                        run = 1;
                    }
                }
                for (var c = 0; c + 7 <= size; c++) {
                    var s = '';
                    for (var k = 0; k < 7; k++) s += get(a, c + k) ? '1' : '0';
                    if (s === '1011101') {
                        var before = c >= 4 && !get(a, c - 1) && !get(a, c - 2) && !get(a, c - 3) && !get(a, c - 4);
                        var after = c + 11 <= size && !get(a, c + 7) && !get(a, c + 8) && !get(a, c + 9) &&
                            !get(a, c + 10);
                        if (before || after) score += 40;
                    }
                }
            }
        }
        runs(function (y, x) { return m.dark[y][x]; });
        runs(function (x, y) { return m.dark[y][x]; });
        for (var y = 0; y < size; y++) {
            for (var x = 0; x < size; x++) {
                if (m.dark[y][x]) dark++;
                if (x + 1 < size && y + 1 < size) {
                    var v = m.dark[y][x];
                    if (m.dark[y][x + 1] === v && m.dark[y + 1][x] === v && m.dark[y + 1][x + 1] === v) score += 3;
                }
            }
        }
        score += Math.floor(Math.abs(dark * 20 - size * size * 10) / (size * size)) * 10;
        return score;
    }

    function cloneMatrix(m) {
        var c = Object.create(Matrix.prototype);
        c.size = m.size;
        c.dark = m.dark.map(function (row) { return row.slice(); });
        c.fixed = m.fixed.map(function (row) { return row.slice(); });
        return c;
    }

    // Returns the module matrix (array of rows of booleans) of a QR code holding the text.
    function encode(text) {
        var bytes = utf8Bytes(text);
        var version = 1;
        while (version <= 10 && capacity(version) < bytes.length + (version < 10 ? 2 : 3)) version++;
        if (version > 10) throw new Error("text too long for the login code");
        var codewords = interleave(encodeData(bytes, version), version);
        var base = new Matrix(version);
        drawFunctionPatterns(base, version);
        placeData(base, codewords);
        var best = null, bestScore = Infinity;
        for (var mask = 0; mask < 8; mask++) {
            var m = cloneMatrix(base);
            applyMask(m, mask);
            drawFormat(m, mask);
            var score = penalty(m);
            if (score < bestScore) {
                best = m;
                bestScore = score;
            }
        }
        return { version: version, size: best.size, modules: best.dark };
    }

    // Paints the code with a four-module quiet zone. Light modules carry a faint texture so the exported
    // image has the weight of a real login code; scanners see plain black on white.
    function paint(canvas, text, seed) {
        var code = encode(text);
        var ctx = canvas.getContext("2d");
        var modules = code.size + 8;
        var scale = Math.max(2, Math.floor(Math.min(canvas.width, canvas.height) / modules));
        var offset = Math.floor((canvas.width - scale * modules) / 2) + 4 * scale;
        ctx.fillStyle = "#ffffff";
        ctx.fillRect(0, 0, canvas.width, canvas.height);
        var state = (seed >>> 0) || 1;
        function noise() {
            state ^= state << 13;
            state ^= state >>> 17;
            state ^= state << 5;
            return (state >>> 0) % 12;
        }
        for (var py = 0; py < canvas.height; py += 4) {
            for (var px = 0; px < canvas.width; px += 4) {
                var g = 243 + noise();
                ctx.fillStyle = "rgb(" + g + "," + g + "," + g + ")";
                ctx.fillRect(px, py, 4, 4);
            }
        }
        ctx.fillStyle = "#122e31";
        for (var y = 0; y < code.size; y++) {
            for (var x = 0; x < code.size; x++) {
                if (code.modules[y][x]) ctx.fillRect(offset + x * scale, offset + y * scale, scale, scale);
            }
        }
        return code;
    }

    window.SimQr = { encode: encode, paint: paint };
})();
