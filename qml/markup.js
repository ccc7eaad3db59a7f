.pragma library

// Text from outside put into styled or rich text: every character stays a character.
function escape(text) {
    return String(text === undefined || text === null ? "" : text)
        .replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;")
}

var anchor = /<a\b[^>]*?\bhref\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))[^>]*>([\s\S]*?)<\/a\s*>/gi

// The links of a rich text, in order: their targets and inner markup.
function links(html) {
    var found = []
    var text = String(html || "")
    anchor.lastIndex = 0
    var match
    while ((match = anchor.exec(text)) !== null) {
        var href = match[1] !== undefined ? match[1] : match[2] !== undefined ? match[2] : match[3]
        found.push({ href: href, inner: match[4] })
    }
    return found
}

// The rich text with its link number `index` drawn as the keyboard's place: light on dark.
function markLink(html, index, style) {
    var n = -1
    return String(html || "").replace(anchor, function (whole, q1, q2, bare, inner) {
        if (++n !== index)
            return whole
        var open = whole.substring(0, whole.length - inner.length - whole.match(/<\/a\s*>$/i)[0].length)
        return open + "<span style=\"" + style + "\">" + inner + "</span></a>"
    })
}
