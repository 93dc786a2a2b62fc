// The interfaces' meta-object code is generated from the headers of this library.
