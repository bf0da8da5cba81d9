// What the page takes of its zip library (fflate, from npm): the streaming
// zip writer and its stored entries, bundled by esbuild into the page's
// zip.js, a classic script that defines the global `fflate`.
export { Zip, ZipPassThrough } from 'fflate';
