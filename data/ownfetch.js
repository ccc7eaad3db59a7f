// fetch() for the product's own files. The web engine refuses fetch() for the program's
// scheme, on which a product's documents live; the product's own files come through
// XMLHttpRequest instead, everything else through the engine's own fetch().
(function () {
    if (typeof window.fetch !== "function" || typeof XMLHttpRequest !== "function")
        return;
    var engineFetch = window.fetch;
    function responseHeaders(xhr) {
        var headers = new Headers();
        xhr.getAllResponseHeaders().trim().split(/[\r\n]+/).forEach(function (line) {
            var colon = line.indexOf(":");
            if (colon > 0)
                headers.append(line.slice(0, colon).trim(), line.slice(colon + 1).trim());
        });
        return headers;
    }
    window.fetch = function (input, init) {
        var address;
        try {
            address = new URL(typeof input === "object" && input !== null && "url" in input ? input.url : String(input),
                              window.location.href);
        } catch (e) {
            return engineFetch.apply(this, arguments);
        }
        if (address.protocol !== window.location.protocol || address.host !== window.location.host)
            return engineFetch.apply(this, arguments);
        init = init || {};
        var method = String(init.method || (typeof input === "object" && input.method) || "GET").toUpperCase();
        return new Promise(function (resolve, reject) {
            var xhr = new XMLHttpRequest();
            xhr.open(method, address.href, true);
            xhr.responseType = "arraybuffer";
            var headers = new Headers(init.headers || (typeof input === "object" && input.headers) || {});
            headers.forEach(function (value, name) {
                xhr.setRequestHeader(name, value);
            });
            xhr.onload = function () {
                var status = xhr.status || 200;
                var empty = method === "HEAD" || status === 204 || status === 304;
                resolve(new Response(empty ? null : xhr.response,
                                     { status: status, statusText: xhr.statusText || "OK", headers: responseHeaders(xhr) }));
            };
            xhr.onerror = function () {
                reject(new TypeError("Failed to fetch"));
            };
            xhr.onabort = function () {
                reject(new DOMException("The user aborted a request.", "AbortError"));
            };
            if (init.signal) {
                if (init.signal.aborted) {
                    reject(new DOMException("The user aborted a request.", "AbortError"));
                    return;
                }
                init.signal.addEventListener("abort", function () {
                    xhr.abort();
                });
            }
            xhr.send(init.body === undefined ? null : init.body);
        });
    };
})();
