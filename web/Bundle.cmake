# Makes the single-file page, which opens straight from disk: the page of
# PAGE_DIR with its style sheet and script inline, and the worker's code
# (the conversion glue, the loader of SINGLE_JS with the module's bytes in
# it, and worker.js) in a script block that the page starts as a worker.
#
#   cmake -DPAGE_DIR=... -DSINGLE_JS=... -DOUTPUT=... -P Bundle.cmake
file(READ ${PAGE_DIR}/index.html page)
file(READ ${PAGE_DIR}/style.css style)
file(READ ${PAGE_DIR}/app.js app)
file(READ ${PAGE_DIR}/convert.js convert)
file(READ ${SINGLE_JS} loader)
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

foreach(tag IN ITEMS [[<link rel="stylesheet" href="style.css">]] [[<script src="app.js" defer></script>]]
                     "</body>")
  string(FIND "${page}" "${tag}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "index.html no longer holds ${tag}")
  endif()
endforeach()
string(REPLACE [[<link rel="stylesheet" href="style.css">]] "<style>\n${style}</style>" page "${page}")
string(REPLACE [[<script src="app.js" defer></script>]] "" page "${page}")
string(REPLACE "</body>"
  "<script type=\"text/plain\" id=\"worker-source\">\n${worker}</script>\n<script>\n${app}</script>\n</body>"
  page "${page}")
file(WRITE ${OUTPUT} "${page}")
