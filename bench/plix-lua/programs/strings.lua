-- String building: every concatenation makes a new string holding the whole text.
local s = ""
for i = 1, 20000 do
    s = s .. "abc"
end
print(#s)
