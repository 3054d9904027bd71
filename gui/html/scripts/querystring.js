/*
 * Reading a parameter from the page address. Plain script; the function is
 * a global of the page.
 */

// The value of `name` in the query of `url` (the page's address by
// default): "+" reads as a blank and percent escapes are decoded; null when
// the parameter is absent, "" when it has no value. A value with a broken
// escape is returned undecoded.
function getQueryStringParam(name, url) {
    if (url === undefined || url === null) url = (window.location ? String(window.location.href) : "");
    url = String(url);
    var hash = url.indexOf("#");
    if (hash >= 0) url = url.slice(0, hash);
    var query = url.indexOf("?");
    if (query < 0) return null;
    var pairs = url.slice(query + 1).split("&");
    for (var i = 0; i < pairs.length; i++) {
        var pair = pairs[i];
        var eq = pair.indexOf("=");
        var key = eq < 0 ? pair : pair.slice(0, eq);
        if (key !== name) continue;
        if (eq < 0) return "";
        var value = pair.slice(eq + 1).replace(/\+/g, " ");
        try {
            return decodeURIComponent(value);
        } catch (e) {
            return value;
        }
    }
    return null;
}
