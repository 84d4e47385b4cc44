-- Arrays of structures: 1000 particles moving in a box and bouncing off its walls.
local n = 1000
local ps = {}
for i = 0, n - 1 do
    ps[i] = { x = (i * 37) % 1000, y = (i * 91) % 1000, vx = (i % 7) - 3, vy = (i % 5) - 2 }
end
local bounces = 0
for step = 0, 1999 do
    for i = 0, n - 1 do
        local p = ps[i]
        p.x = p.x + p.vx
        p.y = p.y + p.vy
        if p.x < 0 or p.x >= 1000 then
            p.vx = -p.vx
            p.x = p.x + p.vx
            bounces = bounces + 1
        end
        if p.y < 0 or p.y >= 1000 then
            p.vy = -p.vy
            p.y = p.y + p.vy
            bounces = bounces + 1
        end
    end
end
local check = 0
for i = 0, n - 1 do
    check = (check * 31 + ps[i].x * 3 + ps[i].y) % 1000003
end
print(string.format("%d", check + bounces))
