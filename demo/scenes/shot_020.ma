//Maya ASCII 2020 scene
//Name: shot_020.ma
//Codeset: UTF-8
requires maya "2020";
currentUnit -l centimeter -a degree -t film;
fileInfo "application" "maya";
createNode transform -s -n "persp";
createNode camera -s -n "perspShape" -p "persp";
createNode transform -n "wall";
createNode mesh -n "wallShape" -p "wall";
createNode lambert -n "wood_mat";
createNode file -n "wood_file";
	setAttr ".ftn" -type "string" "textures/wood.png";
createNode lambert -n "marble_mat";
createNode file -n "marble_file";
	setAttr ".ftn" -type "string" "textures/marble.png";
createNode renderLayer -n "defaultRenderLayer";
select -ne :defaultRenderGlobals;
	setAttr ".ren" -type "string" "arnold";
	setAttr ".outf" 32;
	setAttr ".imfkey" -type "string" "png";
	setAttr ".fs" 1;
	setAttr ".ef" 5;
	setAttr ".pad" 4;
select -ne :defaultResolution;
	setAttr ".w" 320;
	setAttr ".h" 180;
connectAttr "wood_file.oc" "wood_mat.c";
connectAttr "marble_file.oc" "marble_mat.c";
// End of shot_020.ma
