//Maya ASCII 2020 scene
//Name: props.ma
//Codeset: UTF-8
requires maya "2020";
currentUnit -l centimeter -a degree -t film;
fileInfo "application" "maya";
createNode transform -n "crate";
createNode mesh -n "crateShape" -p "crate";
	setAttr ".vir" yes;
createNode lambert -n "metal_mat";
createNode file -n "metal_file";
	setAttr ".ftn" -type "string" "textures/metal.png";
connectAttr "metal_file.oc" "metal_mat.c";
// End of props.ma
