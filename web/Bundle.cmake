# Makes the single-file page, which opens straight from disk: the page of
# PAGE_DIR with its style sheet and scripts inline, and the worker's code
# (the conversion glue, the loader with the module's bytes in it, and
# worker.js) in a script block that the page starts as a worker. Its
# Content-Security-Policy allows the inline code and the worker made from
# it, and still no connection; it has no manifest and no service worker.
#
#   cmake -DPAGE_DIR=... -DOUTPUT=... -P Bundle.cmake
file(READ ${PAGE_DIR}/index.html page)
file(READ ${PAGE_DIR}/style.css style)
file(READ ${PAGE_DIR}/app.js app)
file(READ ${PAGE_DIR}/convert.js convert)
file(READ ${PAGE_DIR}/devantrel.js loader)
file(READ ${PAGE_DIR}/worker.js worker)
set(worker "${convert}\n${loader}\n${worker}")

foreach(part IN ITEMS worker app style)
  string(TOLOWER "${${part}}" lower)
  string(FIND "${lower}" "</script" at)
  string(FIND "${lower}" "</style" at2)
  if(NOT at EQUAL -1 OR NOT at2 EQUAL -1)
    message(FATAL_ERROR "the page's ${part} code holds an end tag and cannot go inline")
  endif()
endforeach()

set(policy "script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; img-src 'self'; worker-src 'self';")
set(single_policy
    "script-src 'unsafe-inline' 'wasm-unsafe-eval'; style-src 'unsafe-inline'; img-src data:; worker-src blob:;")
set(manifest [[<link rel="manifest" href="manifest.webmanifest">]])
set(icon [[<link rel="icon" href="icon.svg" type="image/svg+xml">]])
foreach(tag IN ITEMS [[<link rel="stylesheet" href="style.css">]] [[<script src="app.js" defer></script>]]
                     "</body>" "${policy}" "${manifest}"
                     "${icon}")
  string(FIND "${page}" "${tag}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "index.html no longer holds ${tag}")
  endif()
endforeach()
string(REPLACE "${policy}" "${single_policy}" page "${page}")
string(REPLACE "${manifest}\n" "" page "${page}")
string(REPLACE "${icon}" [[<link rel="icon" href="data:,">]] page "${page}")
string(REPLACE [[<link rel="stylesheet" href="style.css">]] "<style>\n${style}</style>" page "${page}")
string(REPLACE [[<script src="app.js" defer></script>]] "" page "${page}")
string(REPLACE "</body>"
  "<script type=\"text/plain\" id=\"worker-source\">\n${worker}</script>\n<script>\n${app}</script>\n</body>"
  page "${page}")
file(WRITE ${OUTPUT} "${page}")
